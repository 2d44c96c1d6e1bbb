/*
 * wav_probe: a sound file's data length and rate, read through its chunks
 * or at the canonical header's offsets, and the choice to stream it.
 */
#include "player/wav_probe.h"

#include "platform/dos_names.h"
#include "player/wav_chunks.h"
#include "support/byte_order.h"
#include "support/must_succeed.h"

#include <cstdio>
#include <cstring>

namespace {

/* Data longer than this (bytes, unsigned) is streamed. */
const uint32_t LONGEST_IN_MEMORY = 1499999;

/* The data chunk's length (data nonzero) or the fmt chunk's rate, or,
 * when the file has not both chunks, the 32-bit little-endian value at
 * offset of the file. */
uint32_t probe_u32(const char *filename, bool data, long offset)
{
    FILE *fp = fopenm(filename, "rb");
    wav_info info;
    wav_walk(fp, &info);
    uint32_t value;
    if (info.found) {
        value = data ? info.data_length : info.rate;
    } else {
        fseekm(fp, offset, SEEK_SET);
        value = read_u32_le(fp);
    }
    fclose(fp);
    return value;
}

/* True when filename's extension is ".voc" in any case. The name itself is
 * not touched: it still has to open the file on a case-sensitive disk. */
bool is_voc(const char *filename)
{
    char ext[8];
    const char *found = dosname_extension(filename);
    if (strlen(found) >= sizeof(ext))
        return false;
    strcpy(ext, found);
    dosname_lower(ext);
    return strcmp(ext, ".voc") == 0;
}

} // namespace

int wav_is_streamed(const char *filename, uint32_t data_length)
{
    return data_length > LONGEST_IN_MEMORY && !is_voc(filename);
}

uint32_t wav_data_length(const char *filename)
{
    return probe_u32(filename, true, 40); /* offset 40 in a canonical header */
}

uint32_t wav_sample_rate(const char *filename)
{
    return probe_u32(filename, false, 24); /* offset 24 in a canonical header */
}
