/*
 * wav_chunks: the chunk walk and the reading of the fmt chunk.
 */
#include "player/wav_chunks.h"

#include "support/byte_order.h"

#include <cstring>

namespace {

const unsigned TAG_PCM = 1;
const unsigned TAG_FLOAT = 3;
const unsigned TAG_ALAW = 6;
const unsigned TAG_MULAW = 7;
const unsigned TAG_EXTENSIBLE = 0xFFFE;

bool read_at(FILE *f, long offset, unsigned char *buf, size_t n)
{
    return fseek(f, offset, SEEK_SET) == 0 && fread(buf, 1, n, f) == n;
}

/* The fmt chunk body (16 bytes, 40 for the extensible form) into info. */
void read_fmt(const unsigned char *b, size_t n, wav_info *info)
{
    info->tag = read_u16_le_mem(b);
    info->channels = read_u16_le_mem(b + 2);
    info->rate = read_u32_le_mem(b + 4);
    info->block_align = read_u16_le_mem(b + 12);
    info->bits = read_u16_le_mem(b + 14);
    info->channel_mask = 0;
    /* Extensible: cbSize 22, valid bits, channel mask, then the sub-format
     * GUID, whose first two bytes are the format tag it stands for. */
    info->extensible = info->tag == TAG_EXTENSIBLE;
    if (info->extensible && n >= 40 && read_u16_le_mem(b + 16) >= 22) {
        info->channel_mask = read_u32_le_mem(b + 20);
        info->tag = read_u16_le_mem(b + 24);
    }
}

wav_encoding encoding_of(const wav_info *info)
{
    unsigned bytes = info->channels ? info->block_align / info->channels : 0;
    if (!info->channels || bytes * info->channels != info->block_align)
        return WAV_UNKNOWN;
    switch (info->tag) {
    case TAG_PCM:
        /* Bits round up to whole bytes: 20-bit samples fill 3. */
        return bytes >= 1 && bytes <= 4 && (info->bits + 7) / 8 == bytes ? WAV_PCM : WAV_UNKNOWN;
    case TAG_FLOAT:
        return (info->bits == 32 && bytes == 4) || (info->bits == 64 && bytes == 8) ? WAV_FLOAT
                                                                                    : WAV_UNKNOWN;
    case TAG_ALAW:
        return info->bits == 8 && bytes == 1 ? WAV_ALAW : WAV_UNKNOWN;
    case TAG_MULAW:
        return info->bits == 8 && bytes == 1 ? WAV_MULAW : WAV_UNKNOWN;
    default:
        return WAV_UNKNOWN;
    }
}

} // namespace

void wav_walk(FILE *file, wav_info *info)
{
    memset(info, 0, sizeof(*info));
    unsigned char head[12];
    if (!read_at(file, 0, head, sizeof head) || memcmp(head, "RIFF", 4) != 0 ||
        memcmp(head + 8, "WAVE", 4) != 0)
        return;
    wav_info walk;
    memset(&walk, 0, sizeof walk);
    bool have_fmt = false;
    long pos = 12;
    unsigned char chunk[8];
    while (read_at(file, pos, chunk, sizeof chunk)) {
        uint32_t length = read_u32_le_mem(chunk + 4);
        long body = pos + 8;
        if (memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
            unsigned char fmt[40] = {0};
            size_t n = length < sizeof fmt ? length : sizeof fmt;
            if (!read_at(file, body, fmt, n))
                return;
            read_fmt(fmt, n, &walk);
            have_fmt = true;
        } else if (memcmp(chunk, "data", 4) == 0 && have_fmt) {
            walk.data_offset = body;
            walk.data_length = length;
            walk.found = 1;
            walk.encoding = encoding_of(&walk);
            *info = walk;
            return;
        }
        /* Chunks are padded to an even length. */
        pos = body + (long)length + (long)(length & 1);
    }
}

int wav_plain_pcm(const wav_info *info)
{
    /* The block align is not looked at: Allegro's loader and the copying
     * stream never did, and a writer that got it wrong still plays. */
    return info->found && info->tag == TAG_PCM && !info->extensible &&
           (info->bits == 8 || info->bits == 16) && (info->channels == 1 || info->channels == 2);
}
