/*
 * wav_loader: the in-memory loader over the chunk walk and the conversion.
 */
#include "player/wav_loader.h"

#include "platform/wav_hook.h"
#include "player/wav_chunks.h"
#include "player/wav_convert.h"

#include <vector>

#include <allegro.h>

namespace {

/* Frames of the file read at a time. */
const size_t READ_FRAMES = 4096;

/* Frames of data the file holds: the stated length, or what there is. */
uint32_t frames_in_file(FILE *f, const wav_info *info, unsigned frame_bytes)
{
    if (fseek(f, 0, SEEK_END) != 0)
        return 0;
    long size = ftell(f);
    if (size < info->data_offset)
        return 0;
    unsigned long held = (unsigned long)(size - info->data_offset);
    if (held > info->data_length)
        held = info->data_length;
    return (uint32_t)(held / frame_bytes);
}

/* Converts frames frames from f (at the data) into spl. Returns the
 * frames read, fewer when the file ended early. */
uint32_t convert_into(SAMPLE *spl, wav_convert *c, FILE *f, uint32_t frames)
{
    std::vector<unsigned char> in(READ_FRAMES * c->frame_bytes);
    unsigned char *out = (unsigned char *)spl->data;
    unsigned short *out16 = (unsigned short *)spl->data;
    size_t k = 0;
    uint32_t done = 0;
    while (done < frames) {
        size_t want = frames - done < READ_FRAMES ? frames - done : READ_FRAMES;
        size_t got = fread(in.data(), c->frame_bytes, want, f);
        for (size_t i = 0; i < got; i++) {
            unsigned values[2];
            wav_convert_frame(c, in.data() + i * c->frame_bytes, values);
            for (unsigned ch = 0; ch < c->out_channels; ch++, k++) {
                if (c->out_bits == 8)
                    out[k] = (unsigned char)values[ch];
                else
                    out16[k] = (unsigned short)values[ch];
            }
        }
        done += (uint32_t)got;
        if (got < want)
            break;
    }
    return done;
}

} // namespace

SAMPLE *wav_load(const char *filename)
{
    FILE *f = fopen(filename, "rb");
    if (!f)
        return nullptr;
    wav_info info;
    wav_walk(f, &info);
    if (!info.found || wav_plain_pcm(&info)) {
        fclose(f);
        return wavhook_allegro_load(filename);
    }
    wav_convert c;
    uint32_t frames = 0;
    if (wav_convert_init(&c, &info))
        frames = frames_in_file(f, &info, c.frame_bytes);
    if (frames > INT32_MAX / 4)
        frames = 0; /* more than a sample can count */
    SAMPLE *spl = nullptr;
    if (frames > 0 && fseek(f, info.data_offset, SEEK_SET) == 0)
        spl = create_sample((int)c.out_bits, c.out_channels == 2, (int)info.rate, (int)frames);
    if (spl && convert_into(spl, &c, f, frames) != frames) {
        destroy_sample(spl);
        spl = nullptr;
    }
    fclose(f);
    return spl;
}

void wav_loader_install(void)
{
    wavhook_install(wav_load);
}
