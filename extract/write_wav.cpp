/*
 * write_wav: writes a SAMPLE as a RIFF/WAVE file, header field by field
 * through the byte-order writers and data one byte at a time.
 */
#include "extract/write_wav.h"

#include "platform/file_output.h"
#include "support/byte_order.h"
#include "support/must_succeed.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

/* Every extracted file claims this rate, whatever the sample's own. */
const uint32_t WAV_RATE = 16574;

/* Bytes written between two looks at the stream's error flag: after a
 * failed write every further fputc retries the write, so a big sample on
 * a full disk would cost one failing system call per byte. */
const uint32_t CHECK_EVERY = 65536;

/* 8-bit data goes out as held: WAV's 8-bit PCM is unsigned too. */
void write_data_8(const unsigned char *data, uint32_t bytes, FILE *f)
{
    for (uint32_t i = 0; i < bytes; i++) {
        fputc(data[i], f);
        if (i % CHECK_EVERY == CHECK_EVERY - 1 && ferror(f))
            return;
    }
}

/* 16-bit data goes out signed little-endian: the low byte as held, the
 * high byte with its top bit inverted (held value minus 32768). Allegro
 * holds the words in the host's order. */
void write_data_16(const uint16_t *data, uint32_t bytes, FILE *f)
{
    for (uint32_t i = 0; i < bytes; i++) {
        uint16_t v = data[i / 2];
        fputc(i % 2 ? (v >> 8) ^ 0x80 : v & 0xff, f);
        if (i % CHECK_EVERY == CHECK_EVERY - 1 && ferror(f))
            return;
    }
}

} // namespace

void write_wav(const SAMPLE *s, const char *filename)
{
    FILE *f;
    if ((f = fileout_begin(filename)) == nullptr)
        file_error_exit("(write_wav) (f = fileout_begin(filename)) == NULL", "filename", filename,
                        errno);

    /* Allegro's own loaders mark stereo with -1; only 1 counts here, and
     * the module samples this writer gets are all mono. */
    uint16_t channels = s->stereo == 1 ? 2 : 1;
    uint16_t bits = s->bits == 16 ? 16 : 8;
    uint32_t data_length = (uint32_t)s->len * (bits == 16 ? 2 : 1) * channels;
    uint16_t block_align = (uint16_t)(channels * ((bits + 7) >> 3));
    uint32_t byte_rate = block_align * WAV_RATE;

    fwrite("RIFF", 1, 4, f);
    write_u32_le(data_length + 36, f); /* 4: RIFF size, all after this field */
    fwrite("WAVE", 1, 4, f);
    fwrite("fmt ", 1, 4, f);
    write_u32_le(16, f);          /* 16: format chunk size */
    write_u16_le(1, f);           /* 20: PCM */
    write_u16_le(channels, f);    /* 22 */
    write_u32_le(WAV_RATE, f);    /* 24: rate in Hz */
    write_u32_le(byte_rate, f);   /* 28 */
    write_u16_le(block_align, f); /* 32 */
    write_u16_le(bits, f);        /* 34 */
    fwrite("data", 1, 4, f);
    write_u32_le(data_length, f); /* 40: data bytes, from 44 to the end */

    /* The stream's lock is held once for the whole data. */
    fileout_hold(f);
    if (bits == 16)
        write_data_16((const uint16_t *)s->data, data_length, f);
    else
        write_data_8((const unsigned char *)s->data, data_length, f);
    fileout_release(f);

    /* The file takes its name only when whole: a short file under it
     * would pass for a good one. */
    if (fileout_commit(f, filename) != 0)
        file_error_exit("(write_wav) fileout_commit(f, filename) != 0", "filename", filename,
                        errno);
}
