/*
 * fill_speed: how fast the streaming branch fills its buffers, in multiples
 * of real time, key polls included.
 *
 * Writes WAV files of 44.1 kHz noise (16-bit stereo, copied as it is;
 * 24-bit and 32-bit float stereo and 24-bit 5.1, converted to 16-bit
 * stereo), then streams each through the fill into buffers in memory that
 * are always free, so the figure is the fill alone: reads through stdio,
 * the conversion and one key poll per output value (standard input as it
 * is: run it from a terminal, or with </dev/null for a layer that has
 * seen the end of input).
 *
 * usage: quib_fill_bench [SECONDS_OF_SOUND]   (default 120)
 */
#include "player/wav_chunks.h"

#include "player/wav_convert.h"
#include "player/wav_stream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int RATE = 44100;

struct memory_buffers {
    std::vector<unsigned char> buf;
    long handed;
};

void *get_buffer(void *ctx)
{
    return ((memory_buffers *)ctx)->buf.data();
}

void put_buffer(void *ctx)
{
    ((memory_buffers *)ctx)->handed++;
}

long patience(void *)
{
    return 1000;
}

void put_u16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

void put_u32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

/* A 44-byte header (fmt tag, channels, bits) over bytes of noise; float
 * data gets values within +-1. */
FILE *noise_wav(unsigned tag, unsigned channels, unsigned bits, uint32_t data_bytes)
{
    FILE *f = tmpfile();
    if (!f)
        return nullptr;
    unsigned align = channels * bits / 8;
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0,   0,   0,   0, 'W',
                           'A', 'V', 'E', 'f', 'm', 't', ' ', 16};
    put_u32(h + 4, 36 + data_bytes);
    put_u16(h + 20, tag);
    put_u16(h + 22, channels);
    put_u32(h + 24, RATE);
    put_u32(h + 28, RATE * align);
    put_u16(h + 32, align);
    put_u16(h + 34, bits);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    put_u32(h + 40, data_bytes);
    fwrite(h, 1, sizeof h, f);
    std::vector<unsigned char> chunk(1 << 16);
    unsigned seed = 1;
    for (auto &b : chunk)
        b = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16);
    if (tag == 3)
        for (size_t i = 3; i < chunk.size(); i += 4)
            chunk[i] &= 0xBF; /* exponent below 1.0 */
    for (uint32_t left = data_bytes; left > 0;) {
        uint32_t n = left < chunk.size() ? left : (uint32_t)chunk.size();
        fwrite(chunk.data(), 1, n, f);
        left -= n;
    }
    fflush(f);
    return f;
}

void measure(const char *what, unsigned tag, unsigned channels, unsigned bits, double seconds)
{
    uint32_t data_bytes = (uint32_t)(seconds * RATE) * channels * bits / 8;
    FILE *f = noise_wav(tag, channels, bits, data_bytes);
    if (!f) {
        perror("quib_fill_bench: tmpfile");
        exit(1);
    }
    wav_info info;
    wav_walk(f, &info);
    wav_convert convert;
    bool plain = wav_plain_pcm(&info) != 0;
    if (!plain && !wav_convert_init(&convert, &info)) {
        fprintf(stderr, "quib_fill_bench: %s not convertible\n", what);
        exit(1);
    }
    int buffer_bytes = stream_buffer_bytes(1, 16);
    memory_buffers mem = {std::vector<unsigned char>((size_t)buffer_bytes), 0};
    stream_buffers buffers = {get_buffer, put_buffer, patience, &mem};

    auto start = std::chrono::steady_clock::now();
    if (plain)
        stream_data(f, 16, buffer_bytes, data_bytes, &buffers);
    else
        stream_converted(f, &convert, info.data_offset, buffer_bytes, data_bytes, &buffers);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fclose(f);
    printf("  %-26s %.1f s of sound (%ld buffers of %d bytes) in %.3f s: %.0fx real time\n", what,
           seconds, mem.handed, buffer_bytes, took, seconds / took);
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 120.0;
    printf("stream fill, 44.1 kHz into 16-bit stereo buffers, key poll per value:\n");
    measure("16-bit stereo (copied)", 1, 2, 16, seconds);
    measure("24-bit stereo", 1, 2, 24, seconds);
    measure("32-bit float stereo", 3, 2, 32, seconds);
    measure("24-bit 5.1 (downmixed)", 1, 6, 24, seconds / 2);
    return 0;
}
