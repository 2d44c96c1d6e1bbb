/*
 * fill_speed: how fast the streaming branch fills its buffers, in multiples
 * of real time, key polls included.
 *
 * Writes a WAV file of 16-bit stereo 44.1 kHz noise, then streams it through
 * stream_data into buffers in memory that are always free, so the figure is
 * the fill alone: reads through stdio, the 16-bit conversion and one key
 * poll per sample value (standard input as it is: run it from a terminal,
 * or with </dev/null for a layer that has seen the end of input).
 *
 * usage: quib_fill_bench [SECONDS_OF_SOUND]   (default 120)
 */
#include "player/wav_stream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

const int RATE = 44100;
const int FRAME_BYTES = 4; /* 16-bit stereo */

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

void put_u32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

/* A canonical 44-byte header over bytes of noise. */
FILE *noise_wav(uint32_t data_bytes)
{
    FILE *f = tmpfile();
    if (!f)
        return nullptr;
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                           16,  0,   0,   0,   1, 0, 2, 0};
    put_u32(h + 4, 36 + data_bytes);
    put_u32(h + 24, RATE);
    put_u32(h + 28, RATE * FRAME_BYTES);
    h[32] = FRAME_BYTES;
    h[34] = 16;
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    put_u32(h + 40, data_bytes);
    fwrite(h, 1, sizeof h, f);
    std::vector<unsigned char> chunk(1 << 16);
    unsigned seed = 1;
    for (auto &b : chunk)
        b = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16);
    for (uint32_t left = data_bytes; left > 0;) {
        uint32_t n = left < chunk.size() ? left : (uint32_t)chunk.size();
        fwrite(chunk.data(), 1, n, f);
        left -= n;
    }
    fflush(f);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 120.0;
    uint32_t data_bytes = (uint32_t)(seconds * RATE) * FRAME_BYTES;
    FILE *f = noise_wav(data_bytes);
    if (!f) {
        perror("quib_fill_bench: tmpfile");
        return 1;
    }
    int buffer_bytes = stream_buffer_bytes(1, 16);
    memory_buffers mem = {std::vector<unsigned char>((size_t)buffer_bytes), 0};
    stream_buffers buffers = {get_buffer, put_buffer, patience, &mem};

    auto start = std::chrono::steady_clock::now();
    stream_data(f, 16, buffer_bytes, data_bytes, &buffers);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fclose(f);

    printf("stream fill, 16-bit stereo 44.1 kHz, key poll per value:\n");
    printf("  %.1f s of sound (%ld buffers of %d bytes) in %.3f s: %.0fx real time\n", seconds,
           mem.handed, buffer_bytes, took, seconds / took);
    return 0;
}
