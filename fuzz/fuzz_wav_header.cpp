/*
 * fuzz_wav_header: the WAV header probes and the choice between memory and
 * streaming, on any file. Input: the file.
 *
 * The probes read through fopenm and fseekm, which end the process on
 * failure; the input is always written to a regular file of our own first,
 * so they open and seek (any offset of a regular file can be sought), and
 * what is fuzzed is what they read.
 *
 * Checks: the probes give the bytes at offsets 40 and 24, least significant
 * first, with bytes past the end read as all ones; a file named .voc (in
 * any case) is never streamed, a .wav file exactly when its data length is
 * above 1,499,999; the stream's buffer size for the header's channels and
 * bits is one of the three the stream knows.
 */
#include "fuzz/fuzz_support.h"
#include "player/wav_stream.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_file_path(".wav");
    fuzz_write_file(path, data, size);

    uint32_t length = wav_data_length(path);
    uint32_t rate = wav_sample_rate(path);
    FUZZ_CHECK(length == fuzz_u32_at(data, size, 40));
    FUZZ_CHECK(rate == fuzz_u32_at(data, size, 24));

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
