/*
 * wav_loader: WAV files loaded whole as Allegro samples, in every
 * encoding the conversion knows (see wav_convert.h).
 */
#ifndef QUIB_PLAYER_WAV_LOADER_H
#define QUIB_PLAYER_WAV_LOADER_H

struct SAMPLE;

/* wav_load:
 *  The sample of filename, or null when it cannot be read or played.
 *  Plain 8- and 16-bit PCM, mono or stereo, and anything that is not a
 *  RIFF WAVE file with fmt and data chunks, go to Allegro's own reader,
 *  unchanged. Other encodings are converted; their data ends at the
 *  stated length or at the end of the file, whichever comes first. */
SAMPLE *wav_load(const char *filename);

/* wav_loader_install:
 *  Makes load_sample (and so load_samplem) use wav_load for ".wav" files. */
void wav_loader_install(void);

#endif /* QUIB_PLAYER_WAV_LOADER_H */
