/*
 * fuzz_module: the module kit on any file: load under both settings of each
 * loader option, channel count, every sample read in full as extraction
 * reads it, and the module rendered for a bounded time with position jumps,
 * as the kit's renderer drives libxmp, but without a sound card. Input: the
 * file.
 *
 * Loads: once as the player and the extractor set the options (S3M header
 * channels off, 15-sample MOD on), once the other way round. Checks: the
 * second load takes the same files except 15-sample MODs, with the same
 * samples and song length, and with at least as many channels for an S3M
 * (exactly as many for the others); channels within libxmp's 64; samples 0
 * to samples-1 present, 8- or 16-bit mono, and no sample outside that.
 * Also: a file the kit's own format tests take stops libxmp's tests at an
 * accepted format. Everything is freed at the end (LeakSanitizer is on).
 */
#include "fuzz/fuzz_support.h"

#include "modkit/module_kit_internal.h"

#include <allegro.h>

namespace {

/* Rendering: a low rate, so that the tick-level work (effects, pattern
 * jumps, tempo) that hostile patterns drive gets many ticks for little
 * mixing; still a rate libxmp accepts. */
const int RENDER_RATE = 8000;

const int RENDER_FRAMES = 512;
const int RENDER_BUFFERS = 96; /* about 6 seconds of song */

/* The samples' bytes summed, so that their reads are not optimised away. */
volatile unsigned sample_sum;

/* Every byte of every sample, as the WAV writer reads them. */
void read_samples(MODKIT_MODULE *mod)
{
    FUZZ_CHECK(modkit_sample(mod, -1) == nullptr);
    FUZZ_CHECK(modkit_sample(mod, mod->samples) == nullptr);
    unsigned sum = 0;
    for (int n = 0; n < mod->samples; n++) {
        SAMPLE *s = modkit_sample(mod, n);
        if (!s)
            continue; /* out of memory for its copy */
        FUZZ_CHECK(s->bits == 8 || s->bits == 16);
        FUZZ_CHECK(s->stereo == 0);
        FUZZ_CHECK(s->data != nullptr);
        const unsigned char *p = (const unsigned char *)s->data;
        unsigned long bytes = s->len * (s->bits / 8);
        for (unsigned long i = 0; i < bytes; i++)
            sum += p[i];
    }
    sample_sum = sum;
}

/* The kit's renderer, less Allegro: buffers of 16-bit stereo until the
 * song ends or the bound, with the jumps a user's '-' and '+' ask for,
 * chosen from the input and carried out by the kit's own code. */
void render(MODKIT_MODULE *mod, const uint8_t *data, size_t size)
{
    static short buf[RENDER_FRAMES * 2];
    xmp_context ctx = mod->priv->ctx;
    if (xmp_start_player(ctx, RENDER_RATE, 0) != 0)
        return;
    unsigned jumps = size > 0 ? data[size / 2] : 0;
    for (int b = 0; b < RENDER_BUFFERS; b++) {
        if (b % 8 == 4 && (jumps & 1))
            modkit_jump(mod, false, 1);
        if (b % 8 == 4 && (jumps & 2))
            modkit_jump(mod, true, 1);
        if (b % 8 == 4)
            jumps >>= 2;
        if (xmp_play_buffer(ctx, buf, sizeof(buf), 1) != 0)
            break;
        xmp_frame_info fi;
        xmp_get_frame_info(ctx, &fi);
        FUZZ_CHECK(fi.pos >= 0 && fi.pos <= 255);
    }
    xmp_end_player(ctx);
}

/* What the kit's own format tests take, libxmp's tests must stop at: one
 * of the formats tried before any it refuses. The other way round cannot
 * be checked here: libxmp's later tests are what the kit keeps files from. */
void check_header_test(const uint8_t *data, size_t size)
{
    if (size == 0 || !modkit_header_accepted(data, (long)size, true))
        return;
    static const char *const first_tested[] = {"Fast Tracker II", "Amiga Protracker/Compatible",
                                               "Startrekker",     "Soundtracker",
                                               "Impulse Tracker", "Scream Tracker 3"};
    xmp_test_info info;
    FUZZ_CHECK(xmp_test_module_from_memory(data, (long)size, &info) == 0);
    bool known = false;
    for (const char *type : first_tested)
        known = known || strcmp(info.type, type) == 0;
    if (!known)
        fprintf(stderr, "libxmp took it as %s\n", info.type);
    FUZZ_CHECK(known);
}

MODKIT_MODULE *load(const char *path, int header_channels, int mod15)
{
    modkit_s3m_header_channels = header_channels;
    modkit_mod15 = mod15;
    return modkit_load(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_file(".mod", data, size);
    /* libxmp's random waveforms use rand(): the same input, the same run. */
    srand(1);
    check_header_test(data, size);

    MODKIT_MODULE *mod = load(path, 0, -1);
    MODKIT_MODULE *other = load(path, -1, 0);
    if (!mod) {
        FUZZ_CHECK(other == nullptr);
        return 0;
    }
    module_family family = mod->priv->family;
    if (family == FAMILY_MOD15) {
        FUZZ_CHECK(other == nullptr);
    } else {
        FUZZ_CHECK(other != nullptr);
        FUZZ_CHECK(other->priv->family == family);
        FUZZ_CHECK(other->samples == mod->samples);
        FUZZ_CHECK(other->positions == mod->positions);
        if (family == FAMILY_S3M)
            FUZZ_CHECK(other->channels >= mod->channels);
        else
            FUZZ_CHECK(other->channels == mod->channels);
    }
    FUZZ_CHECK(mod->channels >= 0 && mod->channels <= XMP_MAX_CHANNELS);
    FUZZ_CHECK(mod->samples >= 0);

    read_samples(mod);
    render(mod, data, size);
    modkit_destroy(other);
    modkit_destroy(mod);
    return 0;
}
