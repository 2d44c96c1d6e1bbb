/*
 * fuzz_wav_header: the WAV header probes and the choice between memory and
 * streaming, on any file. Input: the file.
 *
 * The probes read through fopenm and fseekm, which end the process on
 * failure; the input is always written to a regular file of our own first,
 * so they open and seek (any offset of a regular file can be sought), and
 * what is fuzzed is what they read.
 *
 * Checks: the probes give the data chunk's length and the fmt chunk's rate
 * of a RIFF WAVE file that has both (a walk of the chunks written here
 * again, as the reference), and otherwise the bytes at offsets 40 and 24,
 * least significant first, with bytes past the end read as all ones; a
 * file named .voc (in
 * any case) is never streamed, a .wav file exactly when its data length is
 * above 1,499,999; the stream's buffer size for the header's channels and
 * bits is one of the three the stream knows.
 */
#include "fuzz/fuzz_support.h"

#include "player/wav_probe.h"
#include "player/wav_stream.h"

#include <cstring>

namespace {

/* The reference walk: chunks from byte 12, each skipped by its length and
 * pad byte; a data chunk after an fmt chunk of 16 bytes or more ends it. */
bool walk(const uint8_t *data, size_t size, uint32_t *length, uint32_t *rate)
{
    if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    bool fmt = false;
    for (uint64_t pos = 12; pos + 8 <= size;) {
        uint32_t n = fuzz_u32_at(data, size, (size_t)pos + 4);
        if (memcmp(data + pos, "fmt ", 4) == 0 && n >= 16) {
            if (pos + 8 + 16 > size)
                return false;
            *rate = fuzz_u32_at(data, size, (size_t)pos + 12);
            fmt = true;
        } else if (memcmp(data + pos, "data", 4) == 0 && fmt) {
            *length = n;
            return true;
        }
        pos += 8 + (uint64_t)n + (n & 1);
    }
    return false;
}

} // namespace

FUZZ_QUIET_STDIN_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_file(".wav", data, size);

    uint32_t length = wav_data_length(path);
    uint32_t rate = wav_sample_rate(path);
    uint32_t want_length, want_rate;
    if (!walk(data, size, &want_length, &want_rate)) {
        want_length = fuzz_u32_at(data, size, 40);
        want_rate = fuzz_u32_at(data, size, 24);
    }
    FUZZ_CHECK(length == want_length);
    FUZZ_CHECK(rate == want_rate);

    FUZZ_CHECK(wav_is_streamed(path, length) == (length > 1499999));
    FUZZ_CHECK(wav_is_streamed("SOUND.WAV", length) == (length > 1499999));
    FUZZ_CHECK(!wav_is_streamed("c:\\sound.VoC", length));
    FUZZ_CHECK(!wav_is_streamed("sound.voc", length));

    unsigned channels = fuzz_u16_at(data, size, 22);
    unsigned bits = fuzz_u16_at(data, size, 34);
    int bytes = stream_buffer_bytes((uint16_t)(channels - 1), bits);
    FUZZ_CHECK(bytes == 4096 || bytes == 8192 || bytes == 16384);
    return 0;
}
