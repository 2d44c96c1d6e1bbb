/*
 * file_output: file-size signals and the removal of half-written files.
 */
#include "platform/file_output.h"

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

void fileout_size_limit_as_error(void)
{
    signal(SIGXFSZ, SIG_IGN);
}

int fileout_discard(const char *filename)
{
    struct stat st;
    if (stat(filename, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return remove(filename) == 0;
}
