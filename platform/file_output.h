/*
 * file_output: what writing files needs from Linux beyond stdio, and the
 * stream lock held over a run of byte reads or writes.
 *
 * A file is written whole or not at all: it is made under a temporary
 * name in the directory it belongs to and renamed onto its own name only
 * once everything is in it. An older file of that name stays until then,
 * and a write that fails, or a process ended by SIGINT, SIGTERM, SIGHUP or
 * SIGQUIT meanwhile, leaves neither a short file nor the temporary one.
 */
#ifndef QUIB_PLATFORM_FILE_OUTPUT_H
#define QUIB_PLATFORM_FILE_OUTPUT_H

#include <cstdio>

/* fileout_size_limit_as_error:
 *  Makes a write past the file-size limit (ulimit -f) fail with EFBIG like
 *  any other write error, instead of killing the process with SIGXFSZ
 *  before it can report anything or put the terminal back. */
void fileout_size_limit_as_error(void);

/* fileout_make_dirs:
 *  Makes the directory path with every missing parent (mkdir -p), each
 *  with mode 0777 less the umask. 0 when it exists as a directory
 *  afterwards; -1 with errno set otherwise. */
int fileout_make_dirs(const char *path);

/* fileout_begin:
 *  Opens a new, empty temporary file beside filename for writing it, with
 *  the mode a new file gets (0666 less the umask). One file at a time.
 *  Null with errno set when it cannot be made. */
FILE *fileout_begin(const char *filename);

/* fileout_commit:
 *  Closes f (from fileout_begin) and puts it in place as filename. 0 on
 *  success; -1 with errno set when a write, the close or the rename
 *  failed, and then the temporary file is gone and filename untouched. */
int fileout_commit(FILE *f, const char *filename);

/* fileout_hold, fileout_release:
 *  Take and give back f's lock for a run of single-byte reads or writes:
 *  with other threads running (Allegro's), stdio otherwise takes it
 *  afresh for every fputc or getc, which made byte-wise writing ten times
 *  slower. */
void fileout_hold(FILE *f);
void fileout_release(FILE *f);

/* fileout_getc_held:
 *  getc on a stream whose lock the caller holds (fileout_hold). */
inline int fileout_getc_held(FILE *f)
{
    return getc_unlocked(f);
}

#endif /* QUIB_PLATFORM_FILE_OUTPUT_H */
