/*
 * extract_samples: writes a module's samples to numbered WAV files.
 */
#ifndef QUIB_EXTRACT_EXTRACT_SAMPLES_H
#define QUIB_EXTRACT_EXTRACT_SAMPLES_H

/* extract_samples:
 *  Loads the module argv[1] without playing it and writes each of its
 *  non-empty samples 0 to 99 to a WAV file of its own. */
void extract_samples(char **argv);

#endif /* QUIB_EXTRACT_EXTRACT_SAMPLES_H */
