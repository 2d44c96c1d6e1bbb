/*
 * write_wav: one Allegro sample as a canonical 44-byte-header PCM WAV file.
 */
#ifndef QUIB_EXTRACT_WRITE_WAV_H
#define QUIB_EXTRACT_WRITE_WAV_H

struct SAMPLE;

/* write_wav:
 *  Writes s to a new file filename (an existing one is replaced): the
 *  44-byte RIFF/WAVE header, then the data converted from Allegro's
 *  unsigned form to WAV's (8-bit stays unsigned, 16-bit becomes signed
 *  little-endian), with no pad byte after an odd length. The rate is
 *  always 16574 Hz, whatever s->freq says. The file is 16-bit when
 *  s->bits is 16 and 8-bit otherwise; it has two channels only when
 *  s->stereo is exactly 1 (any other value gives one channel).
 *  The file is written under a temporary name beside filename and takes
 *  its name only when whole, so an older file stays until then. A file
 *  that cannot be created, or a write that fails (full disk, file size
 *  limit), ends the process with an error report naming the file and the
 *  system's reason, after the report's key wait, with status 1; nothing
 *  of the failed file is left behind. */
void write_wav(const SAMPLE *s, const char *filename);

#endif /* QUIB_EXTRACT_WRITE_WAV_H */
