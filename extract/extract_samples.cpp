/*
 * Not built yet: this entry point exists so that the command line reaches
 * it, and says plainly that this build cannot do the job.
 */
#include "extract/extract_samples.h"

#include <cstdio>
#include <cstdlib>

void extract_samples(char **argv)
{
    fprintf(stderr, "quib: %s: extracting samples is not available in this build yet\n", argv[1]);
    exit(1);
}
