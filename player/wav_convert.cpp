/*
 * wav_convert: decoding, downmix, dither and clipping, one frame at a time.
 */
#include "player/wav_convert.h"

#include <cmath>
#include <cstring>

namespace {

/* Speaker positions of the extensible channel mask, in mask bit order,
 * and what each gives the left and the right output. */
const float HALF_POWER = 0.70710678f;

const float SPEAKER_WEIGHTS[18][2] = {
    {1, 0},                   /* front left */
    {0, 1},                   /* front right */
    {HALF_POWER, HALF_POWER}, /* front centre */
    {0, 0},                   /* low frequency */
    {HALF_POWER, 0},          /* back left */
    {0, HALF_POWER},          /* back right */
    {1, 0},                   /* front left of centre */
    {0, 1},                   /* front right of centre */
    {HALF_POWER, HALF_POWER}, /* back centre */
    {HALF_POWER, 0},          /* side left */
    {0, HALF_POWER},          /* side right */
    {HALF_POWER, HALF_POWER}, /* top centre */
    {HALF_POWER, 0},          /* top front left */
    {HALF_POWER, HALF_POWER}, /* top front centre */
    {0, HALF_POWER},          /* top front right */
    {HALF_POWER, 0},          /* top back left */
    {HALF_POWER, HALF_POWER}, /* top back centre */
    {0, HALF_POWER},          /* top back right */
};

/* The usual speakers of 3 to 8 channels, as masks: FL FR FC; FL FR BL BR;
 * FL FR FC BL BR; 5.1; 6.1 (FL FR FC LFE BC SL SR); 7.1. */
const uint32_t DEFAULT_MASKS[WAV_MAX_CHANNELS + 1] = {0, 0, 0, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};

void set_downmix(wav_convert *c, uint32_t mask)
{
    uint32_t fallback = DEFAULT_MASKS[c->channels];
    float sum[2] = {0, 0};
    unsigned bit = 0;
    for (unsigned ch = 0; ch < c->channels; ch++) {
        /* The next speaker of the file's mask, or of the usual layout once
         * the mask has no more. */
        while (bit < 18 && !(mask & (1u << bit)))
            bit++;
        unsigned speaker = bit;
        if (bit < 18) {
            bit++;
        } else {
            unsigned seen = 0;
            for (speaker = 0; speaker < 18; speaker++)
                if ((fallback & (1u << speaker)) && seen++ == ch)
                    break;
        }
        for (int side = 0; side < 2; side++) {
            float w = speaker < 18 ? SPEAKER_WEIGHTS[speaker][side] : HALF_POWER;
            c->mix[side][ch] = w;
            sum[side] += w;
        }
    }
    for (int side = 0; side < 2; side++)
        for (unsigned ch = 0; ch < c->channels; ch++)
            c->mix[side][ch] = sum[side] > 0 ? c->mix[side][ch] / sum[side] : 0;
}

/* G.711 expansions to 16-bit linear. */
int alaw_value(unsigned char a)
{
    a ^= 0x55;
    int exponent = (a >> 4) & 7;
    int mantissa = a & 0x0F;
    int v = exponent ? ((mantissa << 4) + 0x108) << (exponent - 1) : (mantissa << 4) + 8;
    return (a & 0x80) ? v : -v;
}

int mulaw_value(unsigned char u)
{
    u = (unsigned char)~u;
    int exponent = (u >> 4) & 7;
    int v = ((((u & 0x0F) << 3) + 0x84) << exponent) - 0x84;
    return (u & 0x80) ? -v : v;
}

/* The value at p, in 16-bit steps (full scale 32768). */
double decode(const wav_convert *c, const unsigned char *p)
{
    switch (c->encoding) {
    case WAV_PCM:
        switch (c->value_bytes) {
        case 1:
            return (p[0] - 128) * 256.0;
        case 2:
            return (int16_t)(p[0] | p[1] << 8);
        case 3:
            return (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) /
                   65536.0;
        default:
            return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                             (uint32_t)p[3] << 24) /
                   65536.0;
        }
    case WAV_FLOAT:
        if (c->value_bytes == 4) {
            uint32_t bits =
                (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
            float f;
            memcpy(&f, &bits, sizeof f);
            return f * 32768.0;
        } else {
            uint64_t bits = 0;
            for (int i = 7; i >= 0; i--)
                bits = bits << 8 | p[i];
            double d;
            memcpy(&d, &bits, sizeof d);
            return d * 32768.0;
        }
    case WAV_ALAW:
        return alaw_value(p[0]);
    case WAV_MULAW:
        return mulaw_value(p[0]);
    default:
        return 0;
    }
}

/* A uniform step in [0, 1) from the dither's generator (xorshift32). */
double noise(wav_convert *c)
{
    uint32_t x = c->dither;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c->dither = x;
    return x * (1.0 / 4294967296.0);
}

/* v rounded to a signed 16-bit value: dithered unless already whole,
 * clipped to the range; NaN is silence. */
int quantise(wav_convert *c, double v)
{
    if (!(v == v))
        return 0;
    if (v != std::floor(v))
        v = std::floor(v + noise(c) - noise(c) + 0.5);
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return (int)v;
}

} // namespace

int wav_convert_init(wav_convert *c, const wav_info *info)
{
    memset(c, 0, sizeof(*c));
    if (!info->found || info->encoding == WAV_UNKNOWN || info->channels < 1 ||
        info->channels > WAV_MAX_CHANNELS)
        return 0;
    c->encoding = info->encoding;
    c->channels = info->channels;
    c->frame_bytes = info->block_align;
    c->value_bytes = info->block_align / info->channels;
    c->out_channels = info->channels == 1 ? 1 : 2;
    c->out_bits = c->encoding == WAV_PCM && c->value_bytes == 1 && c->channels <= 2 ? 8 : 16;
    c->dither = 0x9E3779B9u;
    if (c->channels > 2)
        set_downmix(c, info->channel_mask);
    return 1;
}

unsigned wav_out_frame_bytes(const wav_convert *c)
{
    return c->out_bits / 8 * c->out_channels;
}

void wav_convert_frame(wav_convert *c, const unsigned char *in, unsigned values[2])
{
    if (c->out_bits == 8) {
        values[0] = in[0];
        values[1] = c->channels == 2 ? in[1] : 0;
        return;
    }
    if (c->channels <= 2) {
        for (unsigned ch = 0; ch < c->channels; ch++) {
            const unsigned char *p = in + ch * c->value_bytes;
            int v = c->encoding == WAV_PCM && c->value_bytes == 2 ? (int16_t)(p[0] | p[1] << 8)
                                                                  : quantise(c, decode(c, p));
            values[ch] = (unsigned)(v + 32768);
        }
        return;
    }
    double side[2] = {0, 0};
    for (unsigned ch = 0; ch < c->channels; ch++) {
        double v = decode(c, in + ch * c->value_bytes);
        side[0] += c->mix[0][ch] * v;
        side[1] += c->mix[1][ch] * v;
    }
    values[0] = (unsigned)(quantise(c, side[0]) + 32768);
    values[1] = (unsigned)(quantise(c, side[1]) + 32768);
}

size_t wav_store_value(const wav_convert *c, unsigned value, unsigned char *out)
{
    if (c->out_bits == 8) {
        out[0] = (unsigned char)value;
        return 1;
    }
    out[0] = (unsigned char)(value & 0xFF);
    out[1] = (unsigned char)(value >> 8);
    return 2;
}
