/*
 * program_fallback: which preset of a SoundFont plays a program it lacks
 * (see program_fallback.h).
 */
#include "platform/program_fallback.h"

namespace {

// Carries the lookup and both outputs, so each step tries one preset and writes the outputs only
// on a hit; when every step fails they stay untouched.
struct chooser {
    progfb_has_preset has;
    void *sfont;
    int *out_bank;
    int *out_program;

    bool take(int bank, int program) const
    {
        // A program outside 0..127 fails here without asking has, so a bad request falls through
        // to the later steps.
        if (program < 0 || program > 127 || !has(sfont, bank, program))
            return false;
        *out_bank = bank;
        *out_program = program;
        return true;
    }

    /* The nearest program of the family of eight, lower first at a tie. */
    bool family(int bank, int program) const
    {
        // For program 26: first is 24, and the tries go 25, 27, 24, 28, 29, 30, 31; the program
        // itself is not tried again.
        int first = program & ~7;
        for (int step = 1; step < 8; step++) {
            if (program - step >= first && take(bank, program - step))
                return true;
            if (program + step < first + 8 && take(bank, program + step))
                return true;
        }
        return false;
    }

    bool any(int bank) const
    {
        // Takes the lowest-numbered program the bank has.
        for (int program = 0; program < 128; program++)
            if (take(bank, program))
                return true;
        return false;
    }
};

} // namespace

bool progfb_choose(progfb_has_preset has, void *sfont, int bank, int program, bool drums,
                   int *out_bank, int *out_program)
{
    chooser c{has, sfont, out_bank, out_program};
    // Drum requests ignore bank and try only the drum bank.
    if (drums)
        return c.take(PROGFB_DRUM_BANK, program) || c.take(PROGFB_DRUM_BANK, 0) ||
               c.any(PROGFB_DRUM_BANK);
    return c.take(bank, program) || c.take(0, program) || c.family(0, program) || c.any(0);
}
