/*
 * play_paths: the playback paths and the extractor, as main calls them.
 *
 * Each takes the whole argument vector, plays (or extracts from) argv[1] and
 * returns when done. A failure it cannot go on from ends the process with
 * an error report and exit status 1.
 */
#ifndef QUIB_PLAYER_PLAY_PATHS_H
#define QUIB_PLAYER_PLAY_PATHS_H

void quib_midi(char **argv);   /* standard MIDI files, looped until a key */
void quib_mod(char **argv);    /* MOD, S3M and XM modules, played once */
void quib_sample(char **argv); /* VOC and WAV sounds, looped or streamed */

#endif /* QUIB_PLAYER_PLAY_PATHS_H */
