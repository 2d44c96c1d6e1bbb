/*
 * dispatch: extension table of the player.
 */
#include "player/dispatch.h"

#include "platform/dos_names.h"
#include "player/play_paths.h"

#include <cstring>

namespace {

struct dispatch_entry {
    const char *extension;
    play_path path;
};

/* Tested in this order; the first exact match wins. */
const dispatch_entry dispatch_table[] = {
    {".mid", quib_midi},   {".mod", quib_mod}, {".s3m", quib_mod}, {".voc", quib_sample},
    {".wav", quib_sample}, {".xm", quib_mod},  {nullptr, nullptr},
};

/* Longer than any entry, so a cut-off copy can never match by accident. */
const size_t EXT_MAX = 8;

} // namespace

play_path find_play_path(const char *filename)
{
    const char *ext = dosname_extension(filename);
    if (strlen(ext) > EXT_MAX)
        return nullptr;
    char lower[EXT_MAX + 1];
    strcpy(lower, ext);
    dosname_lower(lower);
    for (const dispatch_entry *e = dispatch_table; e->extension; e++)
        if (strcmp(lower, e->extension) == 0)
            return e->path;
    return nullptr;
}
