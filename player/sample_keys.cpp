/*
 * sample_keys: pan and frequency keys of the sample and stream players.
 *
 * Frequency arithmetic is 32-bit signed, the product formed before the
 * division and the division truncating toward zero, so each key lands on
 * the same values at every rate. A streamed file's header may give any
 * rate, so products are formed in 64 bits and wrapped back to 32 as 32-bit
 * arithmetic wraps them, where an int would overflow.
 */
#include "player/sample_keys.h"

#include <climits>
#include <cstdint>

#include <allegro.h>

namespace {

/* The frames the mixer loops over when spl plays looped. */
int loop_frames(const SAMPLE *spl)
{
    unsigned long frames = spl->len;
    if (spl->loop_end > spl->loop_start)
        frames = spl->loop_end - spl->loop_start;
    return frames > INT_MAX ? INT_MAX : (int)frames;
}

/* A 64-bit result as the 32-bit int that two's complement leaves of it. */
int wrap32(long long value)
{
    return (int)(int32_t)(uint32_t)(uint64_t)value;
}

/* Every key ends here, also when a bound stopped its change: the voice
 * gets the state, then a 2 ms pause. */
void sample_tail(void)
{
    if (streaming == 1) {
        voice_set_frequency(cur_stream->voice,
                            limited_hertz(cur_freq, loop_frames(cur_stream->samp)));
        voice_set_pan(cur_stream->voice, cur_pan);
        voice_set_volume(cur_stream->voice, pan_volume(cur_pan));
    } else {
        adjust_sample(cur_sample, pan_volume(cur_pan), cur_pan,
                      limited_thousandths(cur_freq, cur_sample), -1);
    }
    rest(2);
}

void key_delete(void)
{
    cur_pan = 0;
    sample_tail();
}

void key_down(void)
{
    if (cur_freq > 64)
        cur_freq = wrap32((long long)cur_freq * 511) / 512 - 1;
    sample_tail();
}

void key_end(void)
{
    cur_pan = base_pan;
    sample_tail();
}

void key_home(void)
{
    cur_freq = base_freq;
    sample_tail();
}

void key_insert(void)
{
    cur_freq = base_freq - base_freq / 3;
    sample_tail();
}

void key_left(void)
{
    if (cur_pan > 0)
        cur_pan = cur_pan - 1;
    sample_tail();
}

void key_page_down(void)
{
    cur_pan = 255;
    sample_tail();
}

void key_page_up(void)
{
    cur_freq = wrap32((long long)base_freq + base_freq / 3);
    sample_tail();
}

void key_right(void)
{
    if (cur_pan <= 254)
        cur_pan = cur_pan + 1;
    sample_tail();
}

void key_space(void)
{
    cur_freq = base_freq;
    cur_pan = base_pan;
    sample_tail();
}

void key_up(void)
{
    if (cur_freq <= 132299)
        cur_freq = wrap32((long long)cur_freq * 513) / 512 + 1;
    sample_tail();
}

key_command cmd_delete = {KEYCODE_DELETE, key_delete};
key_command cmd_down = {KEYCODE_DOWN, key_down};
key_command cmd_end = {KEYCODE_END, key_end};
key_command cmd_home = {KEYCODE_HOME, key_home};
key_command cmd_insert = {KEYCODE_INSERT, key_insert};
key_command cmd_left = {KEYCODE_LEFT, key_left};
key_command cmd_page_down = {KEYCODE_PGDN, key_page_down};
key_command cmd_page_up = {KEYCODE_PGUP, key_page_up};
key_command cmd_right = {KEYCODE_RIGHT, key_right};
key_command cmd_space = {' ', key_space};
key_command cmd_up = {KEYCODE_UP, key_up};

} // namespace

int cur_pan;
int base_pan;
int cur_freq;
int base_freq;
int streaming;
SAMPLE *cur_sample;
AUDIOSTREAM *cur_stream;

int limited_hertz(int hz, int len_frames)
{
    long long most = VOICE_HZ_MAX;
    int mix_freq = get_mixer_frequency(); /* 0 without a mixing driver */
    if (mix_freq > 0 && len_frames > 0 && (long long)mix_freq * len_frames < most)
        most = (long long)mix_freq * len_frames;
    if (hz > most)
        return (int)most;
    if (hz < 1)
        return 1;
    return hz;
}

int pan_volume(int pan)
{
    int louder = pan > 255 - pan ? pan : 255 - pan;
    if (louder <= 0)
        return 255;
    int volume = (255 * 128 + louder - 1) / louder;
    return volume > 255 ? 255 : volume;
}

int limited_thousandths(int freq, const SAMPLE *spl)
{
    if (spl->freq <= 0)
        return freq;
    /* Allegro plays spl->freq * freq / 1000 Hz, an int product: keeping
     * the result within the limit keeps the product within 32 bits too. */
    long long most = (long long)limited_hertz(INT_MAX, loop_frames(spl)) * 1000 / spl->freq;
    if (most < 1)
        most = 1;
    if (freq > most)
        return (int)most;
    if (freq < 1)
        return 1;
    return freq;
}

key_command *sample_keys[] = {
    &cmd_delete,    &cmd_down,    &cmd_end,   &cmd_home,  &cmd_insert, &cmd_left,
    &cmd_page_down, &cmd_page_up, &cmd_right, &cmd_space, &cmd_up,     nullptr,
};
