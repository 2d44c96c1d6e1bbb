/*
 * wav_chunks: where a WAV file keeps its format and its sound data.
 *
 * A RIFF WAVE file is a list of chunks; writers put what they like before
 * the data (LIST with tags, fact, JUNK padding, a long fmt chunk), so the
 * fmt and data chunks are found by walking the chunks from byte 12, each
 * skipped by its stated length rounded up to even. A canonical 44-byte
 * header walks to the fixed places: fmt at 12, data at 36.
 */
#ifndef QUIB_PLAYER_WAV_CHUNKS_H
#define QUIB_PLAYER_WAV_CHUNKS_H

#include <cstdint>
#include <cstdio>

/* Sample encodings the player converts. */
enum wav_encoding {
    WAV_UNKNOWN = 0, /* a codec (ADPCM, MP3, ...) or an unusable layout */
    WAV_PCM,         /* integers: 8-bit unsigned, 16 to 32-bit signed */
    WAV_FLOAT,       /* IEEE float, 32 or 64 bits */
    WAV_ALAW,        /* G.711 A-law, 8 bits */
    WAV_MULAW        /* G.711 mu-law, 8 bits */
};

struct wav_info {
    int found;             /* 1: RIFF WAVE with fmt and data chunks */
    unsigned tag;          /* format tag; the sub-format's for EXTENSIBLE */
    unsigned channels;     /* fmt offset 2 */
    uint32_t rate;         /* fmt offset 4, hertz */
    unsigned block_align;  /* fmt offset 12: bytes per frame */
    unsigned bits;         /* fmt offset 14: bits per sample */
    int extensible;        /* format tag 0xFFFE: the tag above is its sub-format's */
    uint32_t channel_mask; /* EXTENSIBLE speaker positions, 0 when none */
    long data_offset;      /* first byte of sound data */
    uint32_t data_length;  /* the data chunk's stated length in bytes */
    wav_encoding encoding; /* what the conversion makes of tag and bits */
};

/* wav_walk:
 *  Reads the chunks of file (positioned anywhere) into info. info->found
 *  is 1 when the file starts "RIFF....WAVE" and a fmt chunk of at least
 *  16 bytes and a data chunk were found; otherwise the rest of info is
 *  left zero. The walk stops at the first data chunk once a fmt chunk
 *  has been seen, so a huge data chunk is never read. */
void wav_walk(FILE *file, wav_info *info);

/* wav_plain_pcm:
 *  Nonzero for the formats that need no conversion: integer PCM (format
 *  tag 1, not the extensible form) of 8 or 16 bits, mono or stereo. */
int wav_plain_pcm(const wav_info *info);

#endif /* QUIB_PLAYER_WAV_CHUNKS_H */
