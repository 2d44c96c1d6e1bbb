/*
 * peak_limiter: keeps a stereo float signal inside full scale without
 * clipping (see peak_limiter.h).
 */
#include "platform/peak_limiter.h"

#include <cmath>

namespace {

const double RELEASE_SECONDS = 0.08;

/* The least gain any frame in the look-ahead needs. */
float least_need(const peak_limiter *lim)
{
    float least = 1.0f;
    for (float n : lim->need)
        least = n < least ? n : least;
    return least;
}

int16_t to_s16(float v)
{
    float scaled = v * 32767.0f;
    if (scaled > 32767.0f)
        return 32767;
    if (scaled < -32767.0f)
        return -32767;
    return (int16_t)std::lrint(scaled);
}

} // namespace

void limiter_init(peak_limiter *lim, double rate, float ceiling)
{
    *lim = peak_limiter{};
    lim->ceiling = ceiling;
    lim->release = (float)(1.0 - std::exp(-1.0 / (RELEASE_SECONDS * rate)));
    lim->gain = 1.0f;
    for (float &n : lim->need)
        n = 1.0f;
}

void limiter_run(peak_limiter *lim, const float *in, int16_t *out, int frames)
{
    for (int i = 0; i < frames; i++) {
        float l = in[2 * i], r = in[2 * i + 1];
        float peak = std::fmax(std::fabs(l), std::fabs(r));
        /* The oldest frame leaves as the new one enters its slot. */
        float *old = lim->delay[lim->pos];
        float out_l = old[0], out_r = old[1];
        old[0] = l;
        old[1] = r;
        lim->need[lim->pos] = peak > lim->ceiling ? lim->ceiling / peak : 1.0f;
        lim->pos = (lim->pos + 1) % LIMITER_LOOKAHEAD_FRAMES;

        float target = least_need(lim);
        if (target < lim->gain)
            lim->gain = target;
        else
            lim->gain += (target - lim->gain) * lim->release;
        out[2 * i] = to_s16(out_l * lim->gain);
        out[2 * i + 1] = to_s16(out_r * lim->gain);
    }
}
