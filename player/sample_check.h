/*
 * sample_check: whether Allegro may be handed a WAV or VOC file, and
 * whether the sample it made can be played.
 *
 * Allegro's WAV and VOC loaders size their sample from the file's own
 * lengths: a negative length (or one that overflows) asks for an
 * allocation of exabytes, a second data chunk leaks the first sample, and
 * a length past the end of the file allocates up to two gigabytes before
 * the read fails. Its mixer then plays at the rate the header gives: a
 * negative rate steps backwards out of the sample, and a rate too high
 * for any frequency the player can ask for overflows the mixer.
 */
#ifndef QUIB_PLAYER_SAMPLE_CHECK_H
#define QUIB_PLAYER_SAMPLE_CHECK_H

struct SAMPLE;

/* sample_file_safe:
 *  Nonzero when load_sample may be given filename: its WAV chunks (or, for
 *  a name ending in ".voc" in any case, its first VOC block) are walked
 *  as Allegro's loader reads them, and none of the lengths above would
 *  reach it. Also nonzero for files the loader refuses by itself (no RIFF
 *  or VOC header, an unknown format). Zero when the file cannot be read. */
int sample_file_safe(const char *filename);

/* sample_rate_playable:
 *  Nonzero when spl's rate is 0 or more and low enough that some
 *  frequency in thousandths of it (1 at the least) keeps its voice within
 *  what Allegro's mixer plays (see limited_hertz); call with sound
 *  installed, as the limit depends on the mixer. */
int sample_rate_playable(const SAMPLE *spl);

#endif /* QUIB_PLAYER_SAMPLE_CHECK_H */
