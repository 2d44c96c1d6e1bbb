/*
 * wav_probe: what the sample player asks of a sound file before it plays
 * it: its data length and rate, and whether it is streamed from disk.
 */
#ifndef QUIB_PLAYER_WAV_PROBE_H
#define QUIB_PLAYER_WAV_PROBE_H

#include <cstdint>

/* wav_data_length, wav_sample_rate:
 *  The data chunk's length in bytes and the fmt chunk's rate in hertz,
 *  found by walking the file's chunks (wav_walk); for a canonical header
 *  these are the values at offsets 40 and 24. A file without both chunks
 *  gives the 32-bit little-endian values at those offsets, whatever the
 *  file is; bytes past its end read as all ones. A file that cannot be
 *  opened or positioned ends the process with the report of fopenm or
 *  fseekm. */
uint32_t wav_data_length(const char *filename);
uint32_t wav_sample_rate(const char *filename);

/* wav_is_streamed:
 *  Nonzero when a file of this name whose header states data_length bytes
 *  is streamed rather than loaded whole: data_length above 1,499,999
 *  (unsigned), and the extension not ".voc" in any case. */
int wav_is_streamed(const char *filename, uint32_t data_length);

#endif /* QUIB_PLAYER_WAV_PROBE_H */
