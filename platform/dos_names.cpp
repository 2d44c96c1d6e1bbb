/*
 * dos_names: splitting and testing file names by DOS rules.
 */
#include "platform/dos_names.h"

#include <sys/stat.h>

static int is_separator(char c)
{
    return c == '\\' || c == '/';
}

static int is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

const char *dosname_final(const char *path)
{
    const char *final = path;
    if (is_ascii_letter(path[0]) && path[1] == ':')
        final = path + 2;
    for (const char *p = final; *p; p++)
        if (is_separator(*p))
            final = p + 1;
    return final;
}

const char *dosname_extension(const char *path)
{
    const char *p = dosname_final(path);
    while (*p == '.')
        p++;
    const char *dot = nullptr;
    for (; *p; p++)
        if (*p == '.')
            dot = p;
    return dot ? dot : p;
}

void dosname_lower(char *s)
{
    for (; *s; s++)
        if (*s >= 'A' && *s <= 'Z')
            *s = (char)(*s - 'A' + 'a');
}

int dosname_file_exists(const char *path)
{
    struct stat st;
    if (*dosname_final(path) == '.')
        return 0;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
