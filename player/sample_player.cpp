/*
 * Not built yet: this entry point exists so that the command line reaches
 * it, and says plainly that this build cannot do the job.
 */
#include "player/play_paths.h"

#include <cstdio>
#include <cstdlib>

void quib_sample(char **argv)
{
    fprintf(stderr, "quib: %s: playing sounds (.voc, .wav) is not available in this build yet\n", argv[1]);
    exit(1);
}
