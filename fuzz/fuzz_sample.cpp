/*
 * fuzz_sample: Allegro's WAV and VOC loaders behind the player's checks.
 * Input: the whole file; it is named .voc when it starts like a VOC file
 * ("Creative Voice File"), .wav otherwise, as Allegro picks its loader by
 * the name.
 *
 * The player hands a sound to load_sample only when sample_file_safe says
 * so, and plays what it got only when sample_rate_playable says so; what
 * passes must load or be refused without harm, and be destroyed.
 *
 * Checks: a loaded sample has 8 or 16 bits, data for its length, and a
 * length that the file could hold.
 */
#include "fuzz/fuzz_support.h"
#include "player/sample_check.h"

#include <allegro.h>

#include <cerrno>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdin();
    install_allegro(SYSTEM_NONE, &errno, atexit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char VOC_MAGIC[] = "Creative Voice File";
    bool voc = size >= 19 && memcmp(data, VOC_MAGIC, 19) == 0;
    const char *path = fuzz_input_file(voc ? ".voc" : ".wav", data, size);

    if (!sample_file_safe(path))
        return 0;
    SAMPLE *spl = load_sample(path);
    if (!spl)
        return 0;
    FUZZ_CHECK(spl->bits == 8 || spl->bits == 16);
    FUZZ_CHECK(spl->len == 0 || spl->data != nullptr);
    unsigned long bytes = spl->len * (spl->bits / 8) * (spl->stereo ? 2 : 1);
    FUZZ_CHECK(bytes <= size + 1); /* a stereo 8-bit frame rounds up */
    sample_rate_playable(spl);
    destroy_sample(spl);
    return 0;
}
