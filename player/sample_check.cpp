/*
 * sample_check: the chunk walk of Allegro 4.4's load_wav and the header
 * read of its load_voc, done on the file before the loader sees it, and
 * the rate test done on the sample after.
 */
#include "player/sample_check.h"

#include "player/sample_keys.h"
#include "support/byte_order.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <allegro.h>

namespace {

/* A file read at chosen offsets; missing bytes read as absent. */
struct byte_file {
    FILE *f;
    long size;
};

/* n bytes at offset into buf; false when the file holds fewer. */
bool read_at(const byte_file *bf, long offset, void *buf, long n)
{
    if (offset < 0 || offset > bf->size || n > bf->size - offset)
        return false;
    return fseek(bf->f, offset, SEEK_SET) == 0 && fread(buf, 1, (size_t)n, bf->f) == (size_t)n;
}

/* Allegro's pack_igetw and pack_igetl: EOF (-1) when cut short. */
long igetw(const byte_file *bf, long offset)
{
    unsigned char b[2];
    return read_at(bf, offset, b, 2) ? (long)read_u16_le_mem(b) : -1;
}

long igetl(const byte_file *bf, long offset)
{
    unsigned char b[4];
    return read_at(bf, offset, b, 4) ? (long)read_s32_le_mem(b) : -1;
}

long getc_at(const byte_file *bf, long offset)
{
    unsigned char b;
    return read_at(bf, offset, &b, 1) ? (long)b : -1;
}

/* Bytes a data chunk of length makes load_wav read, or -1 when the length
 * is negative or its stereo rounding overflows. */
long wav_data_bytes(long length, long channels, long bits)
{
    if (length < 0 || (channels == 2 && length == INT32_MAX))
        return -1;
    long frames = channels == 2 ? (length + 1) / 2 : length;
    if (bits == 16)
        frames /= 2;
    return bits == 8 ? length : frames * channels * 2;
}

/* load_wav's walk: RIFF header, then chunks until fewer than four bytes
 * remain; the fmt chunk read as 16 bytes whatever its length, a data
 * chunk read in full, the rest skipped by length. */
bool wav_safe(const byte_file *bf)
{
    char tag[4];
    char form[4];
    if (!read_at(bf, 0, tag, 4) || !read_at(bf, 8, form, 4) || memcmp(tag, "RIFF", 4) != 0 ||
        memcmp(form, "WAVE", 4) != 0)
        return true; /* the loader refuses it */
    long channels = 1, bits = 8;
    bool seen_data = false;
    long pos = 12;
    while (read_at(bf, pos, tag, 4)) {
        pos += 4;
        long length = igetl(bf, pos);
        pos = pos + 4 > bf->size ? bf->size : pos + 4;
        if (memcmp(tag, "fmt ", 4) == 0) {
            if (igetw(bf, pos) != 1)
                return true; /* no PCM: refused */
            channels = igetw(bf, pos + 2);
            bits = igetw(bf, pos + 14);
            if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16))
                return true; /* refused */
            pos += 16;
            length -= 16;
        } else if (memcmp(tag, "data", 4) == 0) {
            if (seen_data)
                return false; /* the first sample would leak */
            seen_data = true;
            long bytes = wav_data_bytes(length, channels, bits);
            if (bytes < 0 || bytes > bf->size - pos)
                return false;
            pos += bytes;
            length = 0;
        }
        if (length > 0)
            pos = length > bf->size - pos ? bf->size : pos + length;
    }
    return true;
}

/* load_voc's read of the header and the first block, which is all it
 * takes: block type 1 (8-bit) or 9 (8- or 16-bit mono). */
bool voc_safe(const byte_file *bf)
{
    char magic[19];
    if (!read_at(bf, 0, magic, 19) || memcmp(magic, "Creative Voice File", 19) != 0)
        return true;
    long version = igetw(bf, 22), check = igetw(bf, 24), type = getc_at(bf, 26);
    if ((version != 0x010A && version != 0x0114) || (check != 0x1129 && check != 0x111f) ||
        (type != 1 && type != 9))
        return true;
    long size_low = igetw(bf, 27), size_high = getc_at(bf, 29);
    long len = size_low + size_high * 65536; /* the block's 24-bit size */
    if (type == 1) {
        len -= 2; /* rate byte and codec byte */
        return len >= 0 && len <= bf->size - 32;
    }
    len -= 12; /* rate, 2 bytes skipped, bits, channels, 6 bytes skipped */
    long bits = getc_at(bf, 34), channels = getc_at(bf, 35);
    if ((bits != 8 && bits != 16) || channels != 1)
        return true;
    long bytes = bits == 8 ? len : len / 2 * 2;
    return len >= 0 && bytes <= bf->size - 42;
}

/* True when filename ends in ".voc", in any case, as Allegro picks its
 * loader by the name. */
bool named_voc(const char *filename)
{
    size_t n = strlen(filename);
    if (n < 4)
        return false;
    const char *ext = filename + n - 4;
    return ext[0] == '.' && (ext[1] | 0x20) == 'v' && (ext[2] | 0x20) == 'o' &&
           (ext[3] | 0x20) == 'c';
}

} // namespace

int sample_file_safe(const char *filename)
{
    FILE *f = fopen(filename, "rb");
    if (!f)
        return 0;
    byte_file bf = {f, -1};
    if (fseek(f, 0, SEEK_END) == 0)
        bf.size = ftell(f);
    int safe = bf.size >= 0 && (named_voc(filename) ? voc_safe(&bf) : wav_safe(&bf));
    fclose(f);
    return safe;
}

int sample_rate_playable(const SAMPLE *spl)
{
    if (spl->freq < 0)
        return 0;
    int frames = spl->len > INT_MAX ? INT_MAX : (int)spl->len;
    /* At 1 thousandth the voice plays freq / 1000 Hz: the lowest it can. */
    return (long long)spl->freq <= 1000LL * limited_hertz(INT_MAX, frames);
}
