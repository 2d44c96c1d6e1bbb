/*
 * dispatch: chooses the playback path for a file name by its extension.
 */
#ifndef QUIB_PLAYER_DISPATCH_H
#define QUIB_PLAYER_DISPATCH_H

typedef void (*play_path)(char **argv);

/* find_play_path:
 *  The path that plays filename, chosen by its extension compared without
 *  regard to ASCII case: .mid, .mod, .s3m, .voc, .wav, .xm. Null for any
 *  other extension or none. filename itself is not changed. */
play_path find_play_path(const char *filename);

#endif /* QUIB_PLAYER_DISPATCH_H */
