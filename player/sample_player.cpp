/*
 * sample_player: plays a VOC or WAV sound, looped from memory, or streamed
 * from disk when a WAV file's data is too long to load whole.
 */
#include "platform/console_keys.h"
#include "platform/dos_names.h"
#include "platform/driver_queue.h"
#include "platform/work_wake.h"
#include "player/play_paths.h"
#include "player/sample_check.h"
#include "player/sample_keys.h"
#include "player/wav_chunks.h"
#include "player/wav_loader.h"
#include "player/wav_stream.h"
#include "support/byte_order.h"
#include "support/key_commands.h"
#include "support/must_succeed.h"

#include <cstdio>
#include <cstring>

#include <allegro.h>

namespace
{

/* Data longer than this (bytes, unsigned) is streamed. */
const uint32_t LONGEST_IN_MEMORY = 1499999;

const int KEY_ESCAPE = 27;

/* The loop sleeps until a key comes or, on the last round, the sound
 * thread sees the sample stop (the work wake); this is only a safety net. */
const int WAIT_MS = 1000;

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

/* A file Allegro could load but not safely, or a sample it could not
 * safely play, gets the report of a file it cannot load. */
[[noreturn]] void refuse_sample(const char *filename)
{
    printf("error:\n");
    printf("(load_samplem) psample == NULL\n");
    printf("filename : %s\n", filename);
    error_exit();
}

/* True while the voice still plays the sample. */
bool voice_plays(int voice, const SAMPLE *s)
{
    return voice >= 0 && voice_check(voice) == s;
}

/* The voice and sample of the last round, for the sound thread's watch. */
int last_voice = -1;
const SAMPLE *last_sample;

int last_round_over(void)
{
    return !voice_plays(last_voice, last_sample);
}

/* Loops the sample until Escape. When no key can come any more (standard
 * input at its end) the round in progress is the last. */
void play_from_memory(const char *filename)
{
    streaming = 0;
    cur_freq = base_freq = 1000; /* its own rate: the probed one is dropped */
    if (!sample_file_safe(filename))
        refuse_sample(filename);
    cur_sample = load_samplem(filename);
    if (!sample_rate_playable(cur_sample)) {
        destroy_sample(cur_sample);
        refuse_sample(filename);
    }
    bool once = conkeys_eof();
    int voice = play_sample(cur_sample, 255, cur_pan, limited_thousandths(cur_freq, cur_sample),
                            once ? 0 : -1);
    last_key = 0;
    current_key_table = sample_keys;
    for (;;) {
        poll_keys();
        if (last_key == KEY_ESCAPE)
            break;
        if (once || conkeys_eof()) {
            if (!once && voice >= 0)
                voice_set_playmode(voice, PLAYMODE_PLAY);
            if (last_voice != voice) {
                last_voice = voice;
                last_sample = cur_sample;
                workwake_watch(last_round_over);
            }
            once = true;
            if (!voice_plays(voice, cur_sample)) {
                drvqueue_drain();
                break;
            }
        }
        /* The sample plays by itself: wait for a key instead of spinning. */
        conkeys_wait_work(WAIT_MS);
    }
    workwake_watch(nullptr);
    destroy_sample(cur_sample);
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

void quib_sample(char **argv)
{
    cur_pan = 128;
    base_pan = 128;
    allegro_init();
    install_timer();
    /* One voice alone: centred at its samples' own level, and at that
     * level on the louder side when panned (see pan_volume), as other
     * players play a file. Allegro's default halves every voice. */
    set_volume_per_voice(0);
    install_soundm(-1, -1, nullptr);
    wav_loader_install();

    /* Both probes run for every file, VOC files included. */
    uint32_t data_length = wav_data_length(argv[1]);
    cur_freq = base_freq = (int)wav_sample_rate(argv[1]);

    if (wav_is_streamed(argv[1], data_length)) {
        streaming = 1;
        stream_wav(argv[1], data_length);
        return;
    }
    play_from_memory(argv[1]);
}
