/*
 * random_gen: SplitMix64 from a fixed start, reduced to 31 bits.
 */
#include "platform/random_gen.h"

#include <cstdint>

namespace {

uint64_t state = 0;

} // namespace

int rndgen_next(void)
{
    state += 0x9e3779b97f4a7c15u; /* the golden-ratio increment */
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    /* The top bits are the best mixed: keep 31 of them. */
    return (int)(z >> 33);
}

void rndgen_rewind(void)
{
    state = 0;
}
