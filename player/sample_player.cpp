/*
 * sample_player: plays a VOC or WAV sound, looped from memory, or streamed
 * from disk when a WAV file's data is too long to load whole.
 */
#include "platform/console_keys.h"

#include "platform/driver_queue.h"
#include "platform/work_wake.h"
#include "player/play_paths.h"
#include "player/sample_check.h"
#include "player/sample_keys.h"
#include "player/wav_loader.h"
#include "player/wav_probe.h"
#include "player/wav_stream.h"
#include "support/key_commands.h"
#include "support/key_loop.h"
#include "support/must_succeed.h"

#include <cstdio>

#include <allegro.h>

namespace {

/* The loop sleeps until a key comes or, on the last round, the sound
 * thread sees the sample stop (the work wake); this is only a safety net. */
const int WAIT_MS = 1000;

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

/* The voice that plays the sample, and whether its round is the last. */
struct memory_play {
    int voice;
    bool once;
};

/* The loop's idle step: once no key can come any more, the voice plays its
 * round to the end and the loop ends with it, after the driver's queue. */
int memory_idle(void *ctx)
{
    memory_play *p = (memory_play *)ctx;
    if (p->once || conkeys_eof()) {
        if (!p->once && p->voice >= 0)
            voice_set_playmode(p->voice, PLAYMODE_PLAY);
        if (last_voice != p->voice) {
            last_voice = p->voice;
            last_sample = cur_sample;
            workwake_watch(last_round_over);
        }
        p->once = true;
        if (!voice_plays(p->voice, cur_sample)) {
            drvqueue_drain();
            return KEYLOOP_END;
        }
    }
    /* The sample plays by itself: wait for a key instead of spinning. */
    return WAIT_MS;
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
    memory_play play;
    play.once = conkeys_eof();
    play.voice = play_sample(cur_sample, 255, cur_pan, limited_thousandths(cur_freq, cur_sample),
                             play.once ? 0 : -1);
    use_key_table(sample_keys);
    key_loop loop = {nullptr, memory_idle, &play};
    run_key_loop(&loop);
    workwake_watch(nullptr);
    destroy_sample(cur_sample);
}

} // namespace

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
