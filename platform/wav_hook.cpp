/*
 * wav_hook: the load_wav that Allegro's built-in "wav" entry reaches.
 */
#include "platform/wav_hook.h"

#include <allegro.h>

namespace {

wavhook_loader installed = nullptr;

} // namespace

void wavhook_install(wavhook_loader load)
{
    installed = load;
    register_sample_file_type("wav", load, nullptr);
}

SAMPLE *wavhook_allegro_load(const char *filename)
{
    /* What Allegro's load_wav does. */
    PACKFILE *f = pack_fopen(filename, F_READ);
    if (!f)
        return nullptr;
    SAMPLE *spl = load_wav_pf(f);
    pack_fclose(f);
    return spl;
}

/* Takes the place of Allegro's load_wav for the whole process. */
SAMPLE *load_wav(AL_CONST char *filename)
{
    if (installed)
        return installed(filename);
    return wavhook_allegro_load(filename);
}
