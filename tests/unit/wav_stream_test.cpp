/*
 * WAV streaming: the header probes, the buffer fill byte for byte through
 * buffers in memory (sizes, 16-bit conversion, padding with silence, the flush),
 * Escape through the real console layer, the end of the file's data, a
 * stream that stops handing out buffers, and the reports for formats the
 * stream cannot play.
 *
 * Keys come from a pipe on standard input whose writing end stays open for
 * the whole suite: the console layer's end of input is for good once seen.
 */
#include "player/wav_probe.h"

#include "player/wav_stream.h"

#include "platform/console_keys.h"
#include "tests/unit/stdin_keys.h"
#include "platform/terminal_system.h"
#include "player/sample_keys.h"
#include "player/wav_chunks.h"
#include "player/wav_convert.h"
#include "support/byte_order.h"
#include "support/key_commands.h"
#include "tests/unit/death_report.h"
#include "tests/unit/test_support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

/* A canonical 44-byte header stating channels, rate, bits and the data
 * length, then data as it is. */
void write_wav(const char *path, int channels, uint32_t rate, int bits, uint32_t stated,
               const bytes &data)
{
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    fputs("RIFF", f);
    write_u32_le(36 + stated, f);
    fputs("WAVEfmt ", f);
    write_u32_le(16, f);                                /* fmt chunk size */
    write_u16_le(1, f);                                 /* PCM */
    write_u16_le((uint16_t)channels, f);                /* offset 22 */
    write_u32_le(rate, f);                              /* offset 24 */
    write_u32_le(rate * channels * (bits / 8), f);      /* bytes per second */
    write_u16_le((uint16_t)(channels * (bits / 8)), f); /* bytes per frame */
    write_u16_le((uint16_t)bits, f);                    /* offset 34 */
    fputs("data", f);
    write_u32_le(stated, f); /* offset 40 */
    if (!data.empty())
        fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

/* Data bytes that differ from their neighbours and from 0. */
bytes pattern(size_t n)
{
    bytes data(n);
    for (size_t i = 0; i < n; i++)
        data[i] = (unsigned char)(i * 7 + 1 + i / 251);
    return data;
}

/* Allegro's stream buffers, kept in memory: every buffer handed back is
 * recorded as it was. Before each buffer it may first report none free
 * a few times, and it may stop handing out buffers altogether. Buffers
 * come filled with 0xAA past the end of the buffer size too, so a byte
 * left unwritten or written too far shows. */
struct fake_stream {
    int nulls_before_each = 0; /* "none free" answers before each buffer */
    int last_buffer = -1;      /* stop after this many buffers; -1 never */
    long patience = 60000;
    std::function<void(int)> before_buffer; /* gets the buffer's number */
    std::function<void(int)> on_none_free;  /* gets the buffer it waits for */

    std::vector<bytes> handed;
    bytes current;
    int nulls_given = 0;
    int get_calls = 0;

    static void *get(void *ctx)
    {
        fake_stream *s = (fake_stream *)ctx;
        s->get_calls++;
        int next = (int)s->handed.size();
        if (s->last_buffer >= 0 && next >= s->last_buffer)
            return nullptr;
        if (s->nulls_given < s->nulls_before_each) {
            s->nulls_given++;
            if (s->on_none_free)
                s->on_none_free(next);
            return nullptr;
        }
        s->nulls_given = 0;
        if (s->before_buffer)
            s->before_buffer(next);
        s->current.assign(40000, 0xAA);
        return s->current.data();
    }
    static void put(void *ctx)
    {
        fake_stream *s = (fake_stream *)ctx;
        s->handed.push_back(s->current);
    }
    static long patience_ms(void *ctx)
    {
        return ((fake_stream *)ctx)->patience;
    }
    stream_buffers seam()
    {
        return stream_buffers{get, put, patience_ms, this};
    }
};

/* Streams path's data through fake as the stream branch would: header
 * fields read by the test, keys polled through sample_keys. */
int stream_through(fake_stream *fake, const char *path, unsigned stereo, unsigned bits,
                   uint32_t stated)
{
    FILE *f = fopen(path, "rb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return -1;
    last_key = 0;
    current_key_table = sample_keys;
    stream_buffers seam = fake->seam();
    int r = stream_data(f, bits, stream_buffer_bytes(stereo, bits), stated, &seam);
    fclose(f);
    return r;
}

/* The stream's silence at byte i of a buffer: 0x80 for 8-bit samples,
 * 00 80 (32768, little-endian) for 16-bit ones. */
int silence(size_t i, int bits)
{
    return (bits == 8 || (i & 1)) ? 0x80 : 0x00;
}

/* True when buf holds want in its first want.size() bytes, silence of
 * bits-bit samples up to size, and the fake's 0xAA after that. */
::testing::AssertionResult holds(const bytes &buf, const bytes &want, size_t size, int bits = 8)
{
    for (size_t i = 0; i < buf.size(); i++) {
        int expected = i < want.size() ? want[i] : i < size ? silence(i, bits) : 0xAA;
        if (buf[i] != expected)
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << (int)buf[i] << ", want " << expected;
    }
    return ::testing::AssertionSuccess();
}

bytes slice(const bytes &data, size_t from, size_t n)
{
    return bytes(data.begin() + from, data.begin() + from + n);
}

/* Every buffer fake was handed: the first data_buffers hold the first
 * streamed bytes of data, 4,096 a buffer, the last one padded with
 * silence; the rest (the flush) are silent. */
void expect_streamed(const fake_stream &fake, const bytes &data, size_t streamed,
                     size_t data_buffers)
{
    for (size_t b = 0; b < fake.handed.size(); b++) {
        size_t from = std::min(b * 4096, streamed);
        size_t n = b < data_buffers ? std::min<size_t>(4096, streamed - from) : 0;
        EXPECT_TRUE(holds(fake.handed[b], slice(data, from, n), 4096)) << "buffer " << b;
    }
}

class WavStreamFill : public StdinKeysSuite
{
  protected:
    void SetUp() override
    {
        flush_keys();
        last_key = 0;
        streaming = 0;
    }

    void TearDown() override
    {
        flush_keys();
        current_key_table = nullptr;
        last_key = 0;
    }

    static void type(const char *keys)
    {
        stdin_keys_type(&keys_in, keys);
    }

    static void wait_pending()
    {
        ASSERT_TRUE(stdin_keys_wait_pending()) << "typed key never came";
    }

    temp_file wav{".wav"};
};

} // namespace

TEST(WavStreamBuffer, BytesPerFormat)
{
    static const struct {
        unsigned stereo, bits;
        int want;
    } cases[] = {
        {0, 8, 4096},
        {1, 8, 8192},
        {0, 16, 8192},
        {1, 16, 16384},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stream_buffer_bytes(c.stereo, c.bits), c.want)
            << "stereo " << c.stereo << ", bits " << c.bits;
}

/* Long WAV data streams, short data and every VOC file play from memory;
 * the length is unsigned, so all-ones bytes (a short header) stream. */
TEST(WavStreamBuffer, WhatStreams)
{
    static const struct {
        const char *name;
        uint32_t length;
        int want;
    } cases[] = {
        {"song.wav", 1499999, 0},     {"song.wav", 1500000, 1},  {"song.wav", 0xFFFFFFFFu, 1},
        {"song.wav", 0x80000000u, 1}, {"SONG.WAV", 1500000, 1},  {"song.voc", 1500000, 0},
        {"SONG.VOC", 0xFFFFFFFFu, 0}, {"a.voc.wav", 2000000, 1}, {"dir.voc/x.wav", 2000000, 1},
        {"song.vocx", 2000000, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wav_is_streamed(c.name, c.length), c.want) << c.name << " " << c.length;
}

/* 8-bit mono, 2,000,000 bytes: 488 full buffers, one of 1,152 data bytes
 * and 2,944 silent bytes, then the flush's two silent buffers. */
TEST_F(WavStreamFill, EightBitMonoTwoMillionBytes)
{
    bytes data = pattern(2000000);
    write_wav(wav.path, 1, 22050, 8, 2000000, data);
    fake_stream fake;
    EXPECT_EQ(stream_through(&fake, wav.path, 0, 8, 2000000), 1);

    ASSERT_EQ(fake.handed.size(), 491u);
    for (size_t b = 0; b < 488; b++)
        ASSERT_TRUE(holds(fake.handed[b], slice(data, b * 4096, 4096), 4096)) << "buffer " << b;
    EXPECT_TRUE(holds(fake.handed[488], slice(data, 488 * 4096, 1152), 4096));
    EXPECT_TRUE(holds(fake.handed[489], {}, 4096));
    EXPECT_TRUE(holds(fake.handed[490], {}, 4096));
}

/* Each format fills exactly its buffer size; 16-bit values are stored
 * with the top bit inverted, low byte first. A stated length that is an
 * exact multiple of the buffer needs no silent bytes before the flush. */
TEST_F(WavStreamFill, FormatsAndConversion)
{
    static const struct {
        const char *what;
        int channels, bits, size;
    } formats[] = {
        {"8-bit mono", 1, 8, 4096},
        {"8-bit stereo", 2, 8, 8192},
        {"16-bit mono", 1, 16, 8192},
        {"16-bit stereo", 2, 16, 16384},
    };
    for (const auto &f : formats) {
        bytes data = pattern((size_t)f.size * 2);
        bytes want = data;
        if (f.bits == 16)
            for (size_t i = 1; i < want.size(); i += 2)
                want[i] ^= 0x80;
        write_wav(wav.path, f.channels, 44100, f.bits, (uint32_t)data.size(), data);
        fake_stream fake;
        EXPECT_EQ(stream_through(&fake, wav.path, f.channels - 1, f.bits, data.size()), 1);
        ASSERT_EQ(fake.handed.size(), 4u) << f.what;
        EXPECT_TRUE(holds(fake.handed[0], slice(want, 0, f.size), f.size, f.bits)) << f.what;
        EXPECT_TRUE(holds(fake.handed[1], slice(want, f.size, f.size), f.size, f.bits)) << f.what;
        EXPECT_TRUE(holds(fake.handed[2], {}, f.size, f.bits)) << f.what;
        EXPECT_TRUE(holds(fake.handed[3], {}, f.size, f.bits)) << f.what;
    }
}

TEST_F(WavStreamFill, SixteenBitValues)
{
    static const struct {
        bytes file, stored;
    } cases[] = {
        {{0x00, 0x80}, {0x00, 0x00}}, /* -32768 */
        {{0x00, 0x00}, {0x00, 0x80}}, /* 0 */
        {{0xFF, 0x7F}, {0xFF, 0xFF}}, /* 32767 */
        {{0xFF, 0xFF}, {0xFF, 0x7F}}, /* -1 */
        {{0x34, 0x12}, {0x34, 0x92}},
    };
    for (const auto &c : cases) {
        write_wav(wav.path, 1, 8000, 16, 2, c.file);
        FILE *f = fopen(wav.path, "rb");
        fseek(f, 44, SEEK_SET);
        bytes buf(8192 + 16, 0xAA);
        EXPECT_EQ(fill_stream_buffer(buf.data(), 8192, 16, 2, f), 2u);
        EXPECT_TRUE(holds(buf, c.stored, 8192, 16)) << (int)c.file[0] << " " << (int)c.file[1];
        fclose(f);
    }
}

/* Silence fills the last buffer from the end of the data on, however
 * little is missing. */
TEST_F(WavStreamFill, ZeroBytesAfterTheData)
{
    static const struct {
        uint32_t stated;
        size_t last_data; /* data bytes in the last data buffer */
        size_t data_buffers;
    } cases[] = {
        {1, 1, 1}, {4095, 4095, 1}, {4096, 4096, 1}, {4097, 1, 2}, {8191, 4095, 2},
    };
    for (const auto &c : cases) {
        bytes data = pattern(c.stated);
        write_wav(wav.path, 1, 22050, 8, c.stated, data);
        fake_stream fake;
        EXPECT_EQ(stream_through(&fake, wav.path, 0, 8, c.stated), 1) << c.stated;
        ASSERT_EQ(fake.handed.size(), c.data_buffers + 2) << c.stated;
        size_t last = c.data_buffers - 1;
        EXPECT_TRUE(holds(fake.handed[last], slice(data, last * 4096, c.last_data), 4096))
            << c.stated;
    }
}

/* 16-bit data of odd stated length: the last value's high byte falls on
 * byte n and silence overwrites it. */
TEST_F(WavStreamFill, SixteenBitOddLength)
{
    bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    write_wav(wav.path, 1, 8000, 16, 5, data);
    fake_stream fake;
    EXPECT_EQ(stream_through(&fake, wav.path, 0, 16, 5), 1);
    ASSERT_EQ(fake.handed.size(), 3u);
    EXPECT_TRUE(holds(fake.handed[0], {0x01, 0x82, 0x03, 0x84, 0x05}, 8192, 16));
    EXPECT_EQ(fake.handed[0][5], 0x80); /* the cut value's high byte is silence */

    /* The same when the file itself ends after the odd byte: the low byte
     * read before the end is data, not the end of the file. */
    data.resize(5);
    write_wav(wav.path, 1, 8000, 16, 5, data);
    fake_stream cut;
    EXPECT_EQ(stream_through(&cut, wav.path, 0, 16, 5), 1);
    ASSERT_EQ(cut.handed.size(), 3u);
    EXPECT_TRUE(holds(cut.handed[0], {0x01, 0x82, 0x03, 0x84, 0x05}, 8192, 16));
}

/* The stated length runs past the file (a truncated download, an 18-byte
 * fmt chunk, a short header): streaming stops where the data stops, and
 * the flush follows. Without that, all-ones filler would play to the
 * stated length (up to 4 GB, hours of it). */
TEST_F(WavStreamFill, StopsWhereTheFileEnds)
{
    static const struct {
        const char *what;
        uint32_t stated;
        size_t in_file;
        size_t want_buffers; /* data buffers, then the two of the flush */
    } cases[] = {
        {"truncated", 2000000, 10000, 3},
        {"length of all-ones bytes", 0xFFFFFFFFu, 100, 1},
        {"no data at all", 1600000, 0, 0},
        {"stated shorter than the file", 5000, 10000, 2},
    };
    for (const auto &c : cases) {
        bytes data = pattern(c.in_file);
        write_wav(wav.path, 1, 22050, 8, c.stated, data);
        fake_stream fake;
        EXPECT_EQ(stream_through(&fake, wav.path, 0, 8, c.stated), 1) << c.what;
        ASSERT_EQ(fake.handed.size(), c.want_buffers + 2) << c.what;
        SCOPED_TRACE(c.what);
        expect_streamed(fake, data, std::min<size_t>(c.in_file, c.stated), c.want_buffers);
    }
}

/* A file that shrinks while it streams: the stream ends where the data
 * now ends (what stdio had read ahead still plays), with silence after it
 * instead of all-ones filler, then the flush; 16-bit values cut in half
 * are left out. */
TEST_F(WavStreamFill, EndsWhereAShrinkingFileEnds)
{
    for (unsigned bits : {8u, 16u}) {
        bytes data = pattern(40000);
        write_wav(wav.path, 1, 22050, (int)bits, 40000, data);
        int size = stream_buffer_bytes(0, bits);
        fake_stream fake;
        const char *path = wav.path;
        fake.before_buffer = [path, size](int n) {
            if (n == 2) {
                ASSERT_EQ(truncate(path, 44 + 2 * size + 1001), 0);
            }
        };
        EXPECT_EQ(stream_through(&fake, wav.path, 0, bits, 40000), 1);
        ASSERT_EQ(fake.handed.size(), 5u) << bits;
        const bytes &last = fake.handed[2];
        /* Data up to the cut or a little past it, then silence. */
        size_t k = 0;
        bytes want = slice(data, 2 * (size_t)size, (size_t)size);
        for (size_t i = 0; i < want.size(); i++) {
            unsigned char w = bits == 16 && (i & 1) ? want[i] ^ 0x80 : want[i];
            if (last[i] != w)
                break;
            k = i + 1;
        }
        EXPECT_GE(k, 1000u) << bits;
        EXPECT_LE(k, 8192u) << bits;
        if (bits == 16)
            k &= ~(size_t)1;
        EXPECT_TRUE(holds(last, bytes(last.begin(), last.begin() + k), (size_t)size, (int)bits))
            << bits;
    }
}

/* Converted data through the same fill: a float file with a LIST chunk
 * before its data becomes 16-bit stereo buffers, whole frames per buffer,
 * silence after the data, then the flush. */
TEST_F(WavStreamFill, ConvertedDataFillsBuffers)
{
    FILE *f = fopen(wav.path, "wb");
    ASSERT_NE(f, nullptr);
    const uint32_t frames = 5000;
    fputs("RIFF", f);
    write_u32_le(4 + 26 + 20 + 8 + frames * 8, f);
    fputs("WAVEfmt ", f);
    write_u32_le(18, f);
    write_u16_le(3, f); /* IEEE float */
    write_u16_le(2, f);
    write_u32_le(48000, f);
    write_u32_le(48000 * 8, f);
    write_u16_le(8, f);
    write_u16_le(32, f);
    write_u16_le(0, f);
    fputs("LIST", f);
    write_u32_le(12, f);
    fwrite("INFOjunk\0\0\0\0", 1, 12, f);
    fputs("data", f);
    write_u32_le(frames * 8, f);
    for (uint32_t i = 0; i < frames; i++) {
        float v[2] = {(float)(i % 64) / 64.0f, -1.0f};
        fwrite(v, 4, 2, f);
    }
    fclose(f);

    f = fopen(wav.path, "rb");
    ASSERT_NE(f, nullptr);
    wav_info info;
    wav_walk(f, &info);
    ASSERT_EQ(info.found, 1);
    wav_convert convert;
    ASSERT_EQ(wav_convert_init(&convert, &info), 1);
    fake_stream fake;
    stream_buffers seam = fake.seam();
    last_key = 0;
    current_key_table = sample_keys;
    int size = stream_buffer_bytes(1, 16);
    EXPECT_EQ(stream_converted(f, &convert, info.data_offset, size, frames * 8, &seam), 1);
    fclose(f);
    ASSERT_EQ(fake.handed.size(), 4u); /* 4096 + 904 frames, then the flush */
    for (uint32_t i = 0; i < frames; i++) {
        const bytes &b = fake.handed[i / 4096];
        size_t at = (i % 4096) * 4;
        unsigned left = b[at] | b[at + 1] << 8, right = b[at + 2] | b[at + 3] << 8;
        ASSERT_EQ(left, 32768 + (i % 64) * 512) << i;
        ASSERT_EQ(right, 0u) << i;
    }
    EXPECT_TRUE(holds(fake.handed[1], slice(fake.handed[1], 0, 904 * 4), (size_t)size, 16));
    EXPECT_TRUE(holds(fake.handed[2], {}, (size_t)size, 16));
    EXPECT_TRUE(holds(fake.handed[3], {}, (size_t)size, 16));
}

/* Buffers grow with the rate above 96 kHz, so one mixer period never runs
 * through a whole buffer. */
TEST(WavStreamBuffer, FramesForRate)
{
    static const struct {
        uint32_t rate;
        int frames;
    } cases[] = {{8000, 4096},    {44100, 4096},  {48000, 4096},   {48001, 8192},
                 {96000, 8192},   {96001, 16384}, {192000, 16384}, {352800, 32768},
                 {384000, 32768}, {600000, 65536}};
    for (const auto &c : cases)
        EXPECT_EQ(stream_frames_for_rate(c.rate), c.frames) << c.rate;
}

/* A header cut short before byte 44: nothing to stream, only the flush. */
TEST_F(WavStreamFill, HeaderShorterThan44Bytes)
{
    write_wav(wav.path, 1, 22050, 8, 0, {});
    ASSERT_EQ(truncate(wav.path, 40), 0);
    fake_stream fake;
    EXPECT_EQ(stream_through(&fake, wav.path, 0, 8, 0xFFFFFFFFu), 1);
    EXPECT_EQ(fake.handed.size(), 2u);
}

/* Escape ends the stream after the buffer it is read in, then the flush
 * follows. Typed before a buffer, it is read by the first poll of that
 * buffer's fill: the buffer is still completed. Only the last key read
 * counts: Escape and then another key within the same fill go on. Typed
 * while no buffer is free, it ends the stream at once: the next buffer is
 * not filled. */
TEST_F(WavStreamFill, EscapeEndsTheStream)
{
    static const struct {
        const char *what;
        size_t length; /* data bytes */
        const char *keys;
        int at;         /* the buffer they are typed before */
        bool none_free; /* typed while waiting for that buffer */
        int want_key;
        size_t with_data, handed; /* buffers holding data; all, with the flush */
    } cases[] = {
        {"Escape mid-buffer completes it", 100000, "\x1b", 3, false, 27, 4, 6},
        {"Escape then another key goes on", 20000, "\x1bx", 1, false, 'x', 5, 7},
        {"Escape while waiting for a buffer", 100000, "\x1b", 2, true, 27, 2, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        flush_keys();
        bytes data = pattern(c.length);
        write_wav(wav.path, 1, 22050, 8, (uint32_t)c.length, data);
        fake_stream fake;
        bool typed = false;
        auto type_once = [&c, &typed](int b) {
            if (b == c.at && !typed) {
                typed = true;
                type(c.keys);
                wait_pending();
            }
        };
        if (c.none_free) {
            fake.nulls_before_each = 2;
            fake.on_none_free = type_once;
        } else {
            fake.before_buffer = type_once;
        }
        EXPECT_EQ(stream_through(&fake, wav.path, 0, 8, (uint32_t)c.length), 1);
        EXPECT_EQ(last_key, c.want_key);
        ASSERT_EQ(fake.handed.size(), c.handed);
        expect_streamed(fake, data, c.length, c.with_data);
    }
}

/* A stream that stops handing out buffers (Allegro's silent driver gives
 * two, then none): the fill, or the flush, gives up once the buffers have
 * had their time, instead of waiting for ever; and it waits without
 * spinning meanwhile. */
TEST_F(WavStreamFill, StalledStreamEnds)
{
    static const struct {
        const char *what;
        int last_buffer;
    } cases[] = {
        {"during the fill", 2}, {"during the flush", 4}, /* three data buffers, one flush buffer */
    };
    for (const auto &c : cases) {
        bytes data = pattern(10000);
        write_wav(wav.path, 1, 22050, 8, 10000, data);
        fake_stream fake;
        fake.last_buffer = c.last_buffer;
        fake.patience = 60;
        EXPECT_EQ(stream_through(&fake, wav.path, 0, 8, 10000), 0) << c.what;
        EXPECT_EQ(fake.handed.size(), (size_t)c.last_buffer) << c.what;
        /* A few milliseconds per look: some tens of looks, not thousands. */
        EXPECT_LT(fake.get_calls, 100) << c.what;
    }
}

/* After Escape the flush waits a second at most for a silent buffer: a
 * stream whose header rate makes a buffer last a minute (its patience
 * says so) stops soon instead of holding Escape up. */
TEST_F(WavStreamFill, EscapeDoesNotWaitOutASlowFlush)
{
    bytes data = pattern(20000);
    write_wav(wav.path, 1, 100, 8, 20000, data);
    fake_stream fake;
    fake.last_buffer = 3; /* the flush's first buffer never comes free */
    fake.patience = 60000;
    fake.before_buffer = [](int b) {
        if (b == 1) {
            type("\x1b");
            wait_pending();
        }
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stream_through(&fake, wav.path, 0, 8, 20000), 0);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(last_key, 27);
    EXPECT_EQ(fake.handed.size(), 3u); /* buffers 0 and 1, one flush buffer */
    /* Far from both: the cap is 1 s, the patience a minute. */
    EXPECT_LT(waited, std::chrono::seconds(20));
}

/* The probes: little-endian values at offsets 24 and 40, and bytes past
 * the end of a short file read as all ones. */
TEST_F(WavStreamFill, HeaderProbes)
{
    write_wav(wav.path, 2, 0x00012345, 16, 0x89ABCDEFu, {});
    EXPECT_EQ(wav_sample_rate(wav.path), 0x00012345u);
    EXPECT_EQ(wav_data_length(wav.path), 0x89ABCDEFu);

    static const struct {
        off_t size;
        uint32_t rate, length;
    } shorter[] = {
        {42, 0x00012345u, 0xFFFFCDEFu},
        {40, 0x00012345u, 0xFFFFFFFFu},
        {25, 0xFFFFFF45u, 0xFFFFFFFFu},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto &c : shorter) {
        ASSERT_EQ(truncate(wav.path, c.size), 0);
        EXPECT_EQ(wav_sample_rate(wav.path), c.rate) << c.size << " bytes";
        EXPECT_EQ(wav_data_length(wav.path), c.length) << c.size << " bytes";
    }
}

/* Formats the conversion does not know are reported before any sound is
 * made (they would play as full-scale noise), with the values read; a
 * header too short to hold bits reads 65535. */
TEST(WavStreamDeathTest, UnplayableFormatsAreReported)
{
    static const struct {
        const char *what;
        int channels, bits;
        off_t cut; /* file size, 0: whole */
        const char *values;
    } cases[] = {
        {"MS ADPCM", 1, 4, 0, "channels : 1\nbits : 4\n"},
        {"nine channels", 9, 16, 0, "channels : 9\nbits : 16\n"},
        {"12 bits in one byte", 1, 12, 0, "channels : 1\nbits : 12\n"},
        {"no channels", 0, 8, 0, "channels : 0\nbits : 8\n"},
        {"header cut at 30 bytes", 1, 16, 30, "channels : 1\nbits : 65535\n"},
    };
    for (const auto &c : cases) {
        temp_file wav(".wav");
        write_wav(wav.path, c.channels, 22050, c.bits, 2000000, pattern(1000));
        if (c.cut) {
            ASSERT_EQ(truncate(wav.path, c.cut), 0);
        }
        EXPECT_EXIT(
            {
                report_to_stderr();
                cur_freq = base_freq = 22050;
                streaming = 1;
                stream_wav(wav.path, 2000000);
                exit(7);
            },
            ::testing::ExitedWithCode(1),
            exactly(std::string("error:\n"
                                "(quib_sample) (channels != 1 && channels != 2) || "
                                "(bits != 8 && bits != 16)\n") +
                    c.values))
            << c.what;
    }
}

/* No stream from Allegro (here: every voice taken) is reported, not
 * followed into a crash. */
TEST(WavStreamDeathTest, NoStreamIsReported)
{
    temp_file wav(".wav");
    write_wav(wav.path, 2, 44100, 16, 2000000, pattern(1000));
    EXPECT_EXIT(
        {
            start_child_allegro(SOUND_NONE);
            report_to_stderr();
            SAMPLE *spl = create_sample(8, 0, 8000, 100);
            while (allocate_voice(spl) >= 0) {
            }
            cur_freq = base_freq = 44100;
            streaming = 1;
            stream_wav(wav.path, 2000000);
            exit(7);
        },
        ::testing::ExitedWithCode(1),
        exactly("error:\n"
                "(quib_sample) cur_stream == NULL\n"
                "bits : 16\n"
                "stereo : 1\n"
                "cur_freq : 44100\n"));
}

/* On Allegro's silent driver (no sound device) the whole branch ends by
 * itself, with keys never pressed, instead of waiting for ever for a
 * buffer. */
TEST(WavStreamDeathTest, SilentDriverEnds)
{
    temp_file wav(".wav");
    write_wav(wav.path, 1, 22050, 8, 2000000, pattern(2000000));
    EXPECT_EXIT(
        {
            start_child_allegro(SOUND_NONE);
            int fds[2];
            if (pipe(fds) != 0) /* keys never come, input never ends */
                exit(3);
            dup2(fds[0], 0);
            cur_freq = base_freq = 22050;
            cur_pan = base_pan = 128;
            streaming = 1;
            stream_wav(wav.path, 2000000);
            fprintf(stderr, "returned\n");
            exit(0);
        },
        ::testing::ExitedWithCode(0), exactly("returned\n"));
}
