/*
 * fuzz_wav_convert: the chunk walk, the in-memory WAV loader and the
 * converting stream fill, from a WAV file of any content. Input: the file.
 *
 * Files go to the loader as the player gives them, after sample_file_safe.
 * Checks: a loaded sample is 8- or 16-bit with no more frames than the
 * file's bytes allow; a converted stream hands over whole buffers, as many
 * as the data the file holds needs, then exactly two silent ones, and the
 * flush goes through. Values themselves are left to the unit tests; here
 * what counts is that no input reads or writes out of bounds.
 */
#include "fuzz/fuzz_support.h"

#include "player/sample_check.h"
#include "player/wav_chunks.h"
#include "player/wav_convert.h"
#include "player/wav_loader.h"
#include "player/wav_stream.h"

#include <allegro.h>

#include <vector>

namespace {

struct memory_buffers {
    std::vector<std::vector<unsigned char>> given;
    int buffer_bytes;
};

void *memory_get(void *ctx)
{
    memory_buffers *m = (memory_buffers *)ctx;
    FUZZ_CHECK(m->given.size() < 100000);
    m->given.emplace_back(m->buffer_bytes, 0x5A);
    return m->given.back().data();
}

void memory_put(void *) {}

long memory_patience(void *)
{
    return 60000;
}

} // namespace

FUZZ_QUIET_STDIN_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_file(".wav", data, size);

    /* As the player loads: Allegro's own reader, which plain PCM goes to,
     * is given only files the check passes. */
    SAMPLE *spl = sample_file_safe(path) ? wav_load(path) : nullptr;
    if (spl) {
        FUZZ_CHECK(spl->bits == 8 || spl->bits == 16);
        FUZZ_CHECK(spl->len <= size);
        destroy_sample(spl);
    }

    FILE *file = fopen(path, "rb");
    FUZZ_CHECK(file != nullptr);
    wav_info info;
    wav_walk(file, &info);
    wav_convert convert;
    if (info.found && wav_convert_init(&convert, &info)) {
        FUZZ_CHECK(convert.out_bits == 8 || convert.out_bits == 16);
        FUZZ_CHECK(convert.out_channels == 1 || convert.out_channels == 2);
        memory_buffers m;
        m.buffer_bytes = stream_buffer_bytes(convert.out_channels - 1, convert.out_bits);
        stream_buffers buffers = {memory_get, memory_put, memory_patience, &m};
        FUZZ_CHECK(stream_converted(file, &convert, info.data_offset, m.buffer_bytes,
                                    info.data_length, &buffers) == 1);
        size_t held = size > (size_t)info.data_offset ? size - (size_t)info.data_offset : 0;
        size_t total = held < info.data_length ? held : info.data_length;
        size_t frames = total / convert.frame_bytes;
        size_t per_buffer = (size_t)m.buffer_bytes / wav_out_frame_bytes(&convert);
        FUZZ_CHECK(m.given.size() == (frames + per_buffer - 1) / per_buffer + 2);
    }
    fclose(file);
    return 0;
}
