/*
 * WAV files of today's writers: the chunk walk, the conversion of every
 * encoding to what Allegro plays (values, dither, clipping, downmix), and
 * the in-memory loader.
 */
#include "platform/wav_hook.h"

#include "player/wav_chunks.h"
#include "player/wav_convert.h"
#include "player/wav_loader.h"
#include "tests/unit/test_support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

void put16(bytes *b, unsigned v)
{
    b->push_back((unsigned char)v);
    b->push_back((unsigned char)(v >> 8));
}

void put32(bytes *b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b->push_back((unsigned char)(v >> (8 * i)));
}

void put_tag(bytes *b, const char *tag)
{
    b->insert(b->end(), tag, tag + 4);
}

/* A chunk with its pad byte. */
void put_chunk(bytes *b, const char *tag, const bytes &body, uint32_t stated)
{
    put_tag(b, tag);
    put32(b, stated);
    b->insert(b->end(), body.begin(), body.end());
    if (body.size() & 1)
        b->push_back(0);
}

void put_chunk(bytes *b, const char *tag, const bytes &body)
{
    put_chunk(b, tag, body, (uint32_t)body.size());
}

/* A fmt body; extensible (tag 0xFFFE) with sub_tag and mask when sub_tag
 * is nonzero. */
bytes fmt(unsigned tag, unsigned channels, uint32_t rate, unsigned bits, unsigned sub_tag = 0,
          uint32_t mask = 0)
{
    bytes b;
    unsigned align = channels * ((bits + 7) / 8);
    put16(&b, sub_tag ? 0xFFFE : tag);
    put16(&b, channels);
    put32(&b, rate);
    put32(&b, rate * align);
    put16(&b, align);
    put16(&b, bits);
    if (sub_tag) {
        put16(&b, 22);
        put16(&b, bits);
        put32(&b, mask);
        put16(&b, sub_tag);
        static const unsigned char guid_rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), guid_rest, guid_rest + 14);
    }
    return b;
}

/* RIFF WAVE of the given chunks (already laid out). */
bytes riff(const bytes &chunks)
{
    bytes b;
    put_tag(&b, "RIFF");
    put32(&b, (uint32_t)(4 + chunks.size()));
    put_tag(&b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

bytes wav(const bytes &fmt_body, const bytes &data, const bytes &before = bytes())
{
    bytes chunks;
    put_chunk(&chunks, "fmt ", fmt_body);
    chunks.insert(chunks.end(), before.begin(), before.end());
    put_chunk(&chunks, "data", data);
    return riff(chunks);
}

wav_info walk(const bytes &file)
{
    FILE *f = fmemopen((void *)file.data(), file.size(), "rb");
    wav_info info;
    wav_walk(f, &info);
    fclose(f);
    return info;
}

/* The 16-bit signed values a converter makes of data, all channels. */
std::vector<int> convert_all(const bytes &file)
{
    wav_info info = walk(file);
    wav_convert c;
    EXPECT_TRUE(wav_convert_init(&c, &info));
    std::vector<int> out;
    size_t end = (size_t)info.data_offset + info.data_length;
    for (size_t at = (size_t)info.data_offset; at + c.frame_bytes <= end; at += c.frame_bytes) {
        unsigned values[2];
        wav_convert_frame(&c, file.data() + at, values);
        for (unsigned ch = 0; ch < c.out_channels; ch++)
            out.push_back(c.out_bits == 8 ? (int)values[ch] : (int)values[ch] - 32768);
    }
    return out;
}

bytes s24(std::initializer_list<int32_t> values)
{
    bytes b;
    for (int32_t v : values)
        for (int i = 0; i < 3; i++)
            b.push_back((unsigned char)((uint32_t)v >> (8 * i)));
    return b;
}

bytes f32(std::initializer_list<float> values)
{
    bytes b;
    for (float v : values) {
        uint32_t u;
        memcpy(&u, &v, 4);
        put32(&b, u);
    }
    return b;
}

} // namespace

/* The walk finds fmt and data wherever writers put them; a canonical
 * header gives the fixed places. */
TEST(WavChunks, FindsFormatAndData)
{
    bytes pcm16 = {1, 2, 3, 4};
    bytes list, info_body = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    put_chunk(&list, "LIST", info_body);
    bytes odd; /* an odd-length chunk and its pad byte */
    put_chunk(&odd, "junk", bytes(7, 9));
    bytes data_first;
    put_chunk(&data_first, "data", pcm16);
    put_chunk(&data_first, "fmt ", fmt(1, 2, 44100, 16));
    put_chunk(&data_first, "data", bytes(8, 1));

    static const struct {
        const char *what;
        long offset;
        uint32_t length;
    } want[] = {
        {"canonical", 44, 4},   {"LIST before data", 44 + 24, 4}, {"odd chunk padded", 44 + 16, 4},
        {"18-byte fmt", 46, 4}, {"data before fmt", 56, 8},
    };
    bytes fmt18 = fmt(1, 2, 44100, 16);
    put16(&fmt18, 0);
    const bytes files[] = {wav(fmt(1, 2, 44100, 16), pcm16), wav(fmt(1, 2, 44100, 16), pcm16, list),
                           wav(fmt(1, 2, 44100, 16), pcm16, odd), wav(fmt18, pcm16),
                           riff(data_first)};
    for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) {
        wav_info info = walk(files[i]);
        EXPECT_EQ(info.found, 1) << want[i].what;
        EXPECT_EQ(info.data_offset, want[i].offset) << want[i].what;
        EXPECT_EQ(info.data_length, want[i].length) << want[i].what;
        EXPECT_EQ(info.rate, 44100u) << want[i].what;
        EXPECT_EQ(info.channels, 2u) << want[i].what;
        EXPECT_EQ(info.encoding, WAV_PCM) << want[i].what;
        EXPECT_EQ(wav_plain_pcm(&info), 1) << want[i].what;
    }
}

TEST(WavChunks, WhatIsNotFoundOrNotPlain)
{
    bytes canonical = wav(fmt(1, 1, 22050, 8), bytes(10, 128));
    bytes not_wave = canonical;
    memcpy(not_wave.data() + 8, "AVI ", 4);
    bytes no_data = canonical;
    no_data.resize(40); /* the data chunk's header cut */
    for (const bytes &b :
         {not_wave, no_data, bytes(), bytes(canonical.begin(), canonical.begin() + 11)})
        EXPECT_EQ(walk(b).found, 0);

    static const struct {
        const char *what;
        bytes fmt_body;
        wav_encoding encoding;
        unsigned channels;
        int plain;
    } cases[] = {
        {"24-bit", fmt(1, 2, 48000, 24), WAV_PCM, 2, 0},
        {"32-bit", fmt(1, 1, 48000, 32), WAV_PCM, 1, 0},
        {"extensible 16-bit", fmt(1, 2, 48000, 16, 1, 3), WAV_PCM, 2, 0},
        {"extensible 24-bit 5.1", fmt(1, 6, 48000, 24, 1, 0x3F), WAV_PCM, 6, 0},
        {"float", fmt(3, 2, 48000, 32), WAV_FLOAT, 2, 0},
        {"double", fmt(3, 1, 48000, 64), WAV_FLOAT, 1, 0},
        {"extensible float", fmt(1, 2, 48000, 32, 3, 3), WAV_FLOAT, 2, 0},
        {"A-law", fmt(6, 1, 8000, 8), WAV_ALAW, 1, 0},
        {"mu-law", fmt(7, 1, 8000, 8), WAV_MULAW, 1, 0},
        {"float of 16 bits", fmt(3, 1, 8000, 16), WAV_UNKNOWN, 1, 0},
        {"MS ADPCM", fmt(2, 1, 8000, 4), WAV_UNKNOWN, 1, 0},
    };
    for (const auto &c : cases) {
        wav_info info = walk(wav(c.fmt_body, bytes(12)));
        EXPECT_EQ(info.found, 1) << c.what;
        EXPECT_EQ(info.encoding, c.encoding) << c.what;
        EXPECT_EQ(info.channels, c.channels) << c.what;
        EXPECT_EQ(wav_plain_pcm(&info), c.plain) << c.what;
    }
    EXPECT_EQ(walk(wav(fmt(1, 6, 48000, 24, 1, 0x3F), bytes(12))).channel_mask, 0x3Fu);
    /* A wrong block align does not stop plain PCM, which never used it. */
    bytes no_align = fmt(1, 2, 44100, 16);
    no_align[12] = 0;
    wav_info info = walk(wav(no_align, bytes(8)));
    EXPECT_EQ(wav_plain_pcm(&info), 1);
}

/* Values of each encoding as 16-bit samples: 16-bit material stays exact
 * in any container, ends of the range clip instead of wrapping. */
TEST(WavConvert, ValuesOfEachEncoding)
{
    EXPECT_EQ(convert_all(wav(fmt(1, 1, 8000, 8, 1, 4), {0, 128, 255})),
              (std::vector<int>{0, 128, 255})); /* 8-bit stays 8-bit */
    EXPECT_EQ(convert_all(wav(fmt(1, 1, 8000, 16, 1, 4), {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00})),
              (std::vector<int>{-32768, 32767, 1}));
    EXPECT_EQ(
        convert_all(wav(fmt(1, 1, 8000, 24), s24({-8388608, 8388352, 256, -256, 0, 0x7FFFFF}))),
        (std::vector<int>{-32768, 32767, 1, -1, 0, 32767}));
    bytes s32;
    for (uint32_t v : {0x80000000u, 0x7FFF0000u, 0x00010000u, 0x7FFFFFFFu})
        put32(&s32, v);
    EXPECT_EQ(convert_all(wav(fmt(1, 1, 8000, 32), s32)),
              (std::vector<int>{-32768, 32767, 1, 32767}));
    EXPECT_EQ(convert_all(wav(fmt(3, 1, 8000, 32), f32({-1.0f, 0.5f, 1.0f, 1.5f, -3.0f, 0.0f,
                                                        1.0f / 32768, NAN, INFINITY}))),
              (std::vector<int>{-32768, 16384, 32767, 32767, -32768, 0, 1, 0, 32767}));
    bytes f64;
    for (double v : {-0.25, 2.0}) {
        uint64_t u;
        memcpy(&u, &v, 8);
        put32(&f64, (uint32_t)u);
        put32(&f64, (uint32_t)(u >> 32));
    }
    EXPECT_EQ(convert_all(wav(fmt(3, 1, 8000, 64), f64)), (std::vector<int>{-8192, 32767}));
    /* G.711's own values: the loudest and the quietest codes. */
    EXPECT_EQ(convert_all(wav(fmt(7, 1, 8000, 8), {0x00, 0x80, 0xFF, 0x7F, 0xFE, 0x7E})),
              (std::vector<int>{-32124, 32124, 0, 0, 8, -8}));
    EXPECT_EQ(convert_all(wav(fmt(6, 1, 8000, 8), {0xAA, 0x2A, 0xD5, 0x55})),
              (std::vector<int>{32256, -32256, 8, -8}));
}

/* Values between two 16-bit steps are rounded with dither: each within a
 * step of the value, unbiased on average, and never the same pattern as
 * plain rounding over a run. */
TEST(WavConvert, DitherRoundsWithoutBias)
{
    bytes data;
    const int n = 20000;
    for (int i = 0; i < n; i++) {
        int32_t v = 1000 * 256 + 64; /* 1000.25 steps */
        for (int b = 0; b < 3; b++)
            data.push_back((unsigned char)((uint32_t)v >> (8 * b)));
    }
    std::vector<int> out = convert_all(wav(fmt(1, 1, 48000, 24), data));
    ASSERT_EQ(out.size(), (size_t)n);
    double sum = 0;
    for (int v : out) {
        EXPECT_GE(v, 999);
        EXPECT_LE(v, 1001);
        sum += v;
    }
    EXPECT_NEAR(sum / n, 1000.25, 0.02);
}

/* More than two channels become stereo with the documented weights, each
 * side divided by its sum: a full-scale value in every channel stays
 * within range. */
TEST(WavConvert, DownmixWeights)
{
    const double c = 0.70710678;
    static const struct {
        const char *what;
        unsigned channels;
        uint32_t mask;
        int loud; /* the channel at 0.5, all others silent */
        double left, right;
    } cases[] = {
        {"3: centre", 3, 0, 2, c / (1 + c), c / (1 + c)},
        {"quad: back left", 4, 0, 2, c / (1 + c), 0},
        {"5.1: front left", 6, 0, 0, 1 / (1 + 2 * c), 0},
        {"5.1: centre", 6, 0, 2, c / (1 + 2 * c), c / (1 + 2 * c)},
        {"5.1: LFE left out", 6, 0, 3, 0, 0},
        {"7.1: side right", 8, 0, 7, 0, c / (1 + 3 * c)},
        {"mask FL FR LFE: front right", 3, 0xB, 1, 0, 1},
        {"mask FC BC TC: all centres", 3, 0x904, 0, 1.0 / 3, 1.0 / 3},
    };
    for (const auto &k : cases) {
        bytes frame(k.channels * 2, 0);
        frame[k.loud * 2 + 1] = 0x40; /* 16384: half scale */
        unsigned sub = k.mask ? 1 : 0;
        std::vector<int> out = convert_all(wav(fmt(1, k.channels, 48000, 16, sub, k.mask), frame));
        ASSERT_EQ(out.size(), 2u) << k.what;
        EXPECT_NEAR(out[0], 16384 * k.left, 1.01) << k.what;
        EXPECT_NEAR(out[1], 16384 * k.right, 1.01) << k.what;
    }
    bytes full;
    for (int ch = 0; ch < 8; ch++)
        put16(&full, 0x8000); /* -32768 everywhere */
    std::vector<int> out = convert_all(wav(fmt(1, 8, 48000, 16), full));
    EXPECT_NEAR(out[0], -32768, 1.01);
    EXPECT_NEAR(out[1], -32768, 1.01);
}

TEST(WavConvert, RefusesWhatItCannotPlay)
{
    wav_convert c;
    for (const bytes &f : {fmt(2, 1, 8000, 4), fmt(1, 9, 8000, 16), fmt(1, 0, 8000, 16)}) {
        wav_info info = walk(wav(f, bytes(36)));
        EXPECT_EQ(wav_convert_init(&c, &info), 0);
    }
}

/* The loader: converted samples hold the converted values; plain PCM goes
 * to Allegro's reader untouched; the data ends where the file does. */
TEST(WavLoader, LoadsConvertedAndPlainFiles)
{
    temp_file deep(".wav", wav(fmt(1, 2, 96000, 24), s24({256, -512, 8388352, -8388608})));
    SAMPLE *spl = wav_load(deep.path);
    ASSERT_NE(spl, nullptr);
    EXPECT_EQ(spl->len, 2u);
    EXPECT_EQ(spl->bits, 16);
    EXPECT_NE(spl->stereo, 0);
    EXPECT_EQ(spl->freq, 96000);
    const unsigned short *d = (const unsigned short *)spl->data;
    EXPECT_EQ((std::vector<int>{d[0], d[1], d[2], d[3]}),
              (std::vector<int>{32769, 32766, 65535, 0}));
    destroy_sample(spl);

    bytes quad;
    for (int i = 0; i < 4; i++)
        put16(&quad, 0x4000);
    bytes cut = wav(fmt(1, 4, 8000, 16), bytes(quad));
    cut.insert(cut.end(), quad.begin(), quad.end());
    /* The header states one frame; the file has two: one is loaded. A
     * header stating ten frames over two loads two. */
    for (auto stated : {1, 10}) {
        bytes file = cut;
        uint32_t length = (uint32_t)(stated * 8);
        memcpy(file.data() + 40, &length, 4);
        temp_file f(".wav", file);
        spl = wav_load(f.path);
        ASSERT_NE(spl, nullptr);
        EXPECT_EQ((int)spl->len, stated == 1 ? 1 : 2);
        EXPECT_NEAR(((const unsigned short *)spl->data)[0] - 32768, 16384, 1);
        destroy_sample(spl);
    }

    temp_file plain(".wav", wav(fmt(1, 2, 22050, 16), {1, 2, 3, 4, 5, 6, 7, 8}));
    SAMPLE *ours = wav_load(plain.path);
    SAMPLE *allegros = wavhook_allegro_load(plain.path);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(allegros, nullptr);
    EXPECT_EQ(ours->len, allegros->len);
    EXPECT_EQ(memcmp(ours->data, allegros->data, 8), 0);
    destroy_sample(ours);
    destroy_sample(allegros);

    temp_file adpcm(".wav", wav(fmt(2, 1, 8000, 4), bytes(256)));
    temp_file empty(".wav", wav(fmt(1, 1, 8000, 24), bytes()));
    EXPECT_EQ(wav_load(adpcm.path), nullptr);
    EXPECT_EQ(wav_load(empty.path), nullptr);
    EXPECT_EQ(wav_load("/nonexistent/quib.wav"), nullptr);
}

/* Installed, the loader is what load_sample uses for ".wav" names. */
TEST(WavLoader, LoadSampleUsesIt)
{
    temp_file deep(".wav", wav(fmt(3, 1, 44100, 32), f32({0.5f, -0.5f})));
    wav_loader_install();
    SAMPLE *spl = load_sample(deep.path);
    ASSERT_NE(spl, nullptr);
    EXPECT_EQ(spl->bits, 16);
    EXPECT_EQ(((const unsigned short *)spl->data)[0], 32768 + 16384);
    destroy_sample(spl);
}
