/*
 * fuzz_wav_stream: the streaming branch's fill and flush, from a WAV file
 * of any content, into stream buffers in memory. Input: the file.
 *
 * The header is read as the stream reads it (channels at 22, bits at 34,
 * data length by the probe at 40), every format included, also those the
 * player refuses before streaming: the fill's contract covers any bits.
 * No key is ever pending (standard input is /dev/null). Buffers are always
 * free, so nothing waits; the data is bounded by the input's size.
 *
 * Checks, against the file's bytes: as many data buffers as the data the
 * file really holds needs (at most the stated length), then exactly two
 * silent ones; every data byte in place, 16-bit values with the top bit of
 * their high byte inverted; the stream's silence after the last data byte;
 * and the flush reported as gone through.
 */
#include "fuzz/fuzz_support.h"

#include "player/wav_probe.h"
#include "player/wav_stream.h"

#include <vector>

namespace {

/* Buffers in memory: each get gives a new one, kept for the checks. */
struct memory_buffers {
    std::vector<std::vector<unsigned char>> given;
    int buffer_bytes;
    bool out; /* a buffer was given and not yet put */
};

void *memory_get(void *ctx)
{
    memory_buffers *m = (memory_buffers *)ctx;
    FUZZ_CHECK(!m->out);
    FUZZ_CHECK(m->given.size() < 100000);
    /* Filled with a byte that no conversion or silence writes everywhere,
     * so a byte the fill skipped shows. */
    m->given.emplace_back(m->buffer_bytes, 0x5A);
    m->out = true;
    return m->given.back().data();
}

void memory_put(void *ctx)
{
    memory_buffers *m = (memory_buffers *)ctx;
    FUZZ_CHECK(m->out);
    m->out = false;
}

long memory_patience(void *)
{
    return 60000;
}

/* What byte i of the stream's data is: the file's data byte at i, as the
 * stream holds it. */
unsigned char stream_byte(const uint8_t *data, size_t i, unsigned bits)
{
    unsigned char b = data[44 + i];
    return (bits != 8 && (i & 1)) ? b ^ 0x80 : b;
}

/* The stream's silence at byte i of a buffer. */
unsigned char silence_byte(size_t i, unsigned bits)
{
    return (bits == 8 || (i & 1)) ? 0x80 : 0x00;
}

} // namespace

FUZZ_QUIET_STDIN_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_file(".wav", data, size);

    uint32_t stated = wav_data_length(path);
    unsigned channels = fuzz_u16_at(data, size, 22);
    unsigned stereo = (uint16_t)(channels - 1);
    unsigned bits = fuzz_u16_at(data, size, 34);
    int buffer_bytes = stream_buffer_bytes(stereo, bits);

    memory_buffers m;
    m.buffer_bytes = buffer_bytes;
    m.out = false;
    stream_buffers buffers = {memory_get, memory_put, memory_patience, &m};
    FILE *file = fopen(path, "rb");
    FUZZ_CHECK(file != nullptr);
    int flushed = stream_data(file, bits, buffer_bytes, stated, &buffers);
    fclose(file);
    FUZZ_CHECK(flushed == 1);
    FUZZ_CHECK(!m.out);

    size_t held = size > 44 ? size - 44 : 0;
    size_t total = held < stated ? held : stated;
    size_t data_buffers = (total + buffer_bytes - 1) / buffer_bytes;
    FUZZ_CHECK(m.given.size() == data_buffers + 2);
    for (size_t b = 0; b < m.given.size(); b++) {
        const std::vector<unsigned char> &buf = m.given[b];
        size_t first = b * (size_t)buffer_bytes;
        for (size_t i = 0; i < buf.size(); i++) {
            size_t at = first + i;
            if (b < data_buffers && at < total)
                FUZZ_CHECK(buf[i] == stream_byte(data, at, bits));
            else
                FUZZ_CHECK(buf[i] == silence_byte(i, bits));
        }
    }
    return 0;
}
