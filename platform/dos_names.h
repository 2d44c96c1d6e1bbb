/*
 * dos_names: DOS file-name rules on Linux paths.
 *
 * Both '\' and '/' separate directories and a leading letter with ':' is a
 * drive, as under DOS. Only ASCII letters change case, whatever the locale.
 * DOS drives are folders of quib's data directory (dosname_host_path).
 */
#ifndef QUIB_PLATFORM_DOS_NAMES_H
#define QUIB_PLATFORM_DOS_NAMES_H

/* dosname_final:
 *  The last component of path: what follows the last '\' or '/', or the
 *  whole name after an optional drive prefix ("c:song.mid" gives
 *  "song.mid"). Points into path. */
const char *dosname_final(const char *path);

/* dosname_extension:
 *  The extension of path's last component: from its last '.' to the end,
 *  the dot included. Dots that begin the component do not start an
 *  extension (".mod" and "..mod" have none). Points into path; at the
 *  terminating NUL when there is no extension. */
const char *dosname_extension(const char *path);

/* dosname_lower:
 *  Lower-cases 'A'..'Z' in place; every other byte stays as it is. */
void dosname_lower(char *s);

/* dosname_file_exists:
 *  Nonzero when path names an ordinary file (symlinks followed) whose last
 *  component does not start with '.', the Unix form of a hidden file.
 *  Directories, devices, FIFOs and sockets do not count. The name is taken
 *  as it stands: no wildcards. */
int dosname_file_exists(const char *path);

/* dosname_host_path:
 *  The Linux path for a DOS path, the way Wine maps drives: drive X: is
 *  the folder drive_x of quib's data directory, $XDG_DATA_HOME/quib (an
 *  unset, empty or relative XDG_DATA_HOME counts as $HOME/.local/share;
 *  with HOME unset or empty, the home of the user's passwd entry). A name
 *  without a drive that starts with a separator is on drive C:, the drive
 *  DOS starts on; any other name without a drive stays relative to the
 *  current directory. '\' becomes '/', and the DOS part of the path is
 *  lower-cased (DOS names ignore case); the data directory is taken as it
 *  is. So "c:\tovik\data\" gives ~/.local/share/quib/drive_c/tovik/data/.
 *  Returns a string the caller frees, or null when no home directory is
 *  known or memory runs out. */
char *dosname_host_path(const char *dos_path);

#endif /* QUIB_PLATFORM_DOS_NAMES_H */
