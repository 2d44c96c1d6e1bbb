/*
 * file_output: what writing files needs from Linux beyond stdio.
 */
#ifndef QUIB_PLATFORM_FILE_OUTPUT_H
#define QUIB_PLATFORM_FILE_OUTPUT_H

/* fileout_size_limit_as_error:
 *  Makes a write past the file-size limit (ulimit -f) fail with EFBIG like
 *  any other write error, instead of killing the process with SIGXFSZ
 *  before it can report anything or put the terminal back. */
void fileout_size_limit_as_error(void);

/* fileout_discard:
 *  Removes a file that could not be written whole, so that no short file
 *  stays behind under the name of a good one. Only a regular file goes: a
 *  device or FIFO of that name (/dev/full, say) is left alone. Nonzero
 *  when something was removed. */
int fileout_discard(const char *filename);

#endif /* QUIB_PLATFORM_FILE_OUTPUT_H */
