/*
 * module_kit_internal: what the module kit's own files share. Callers use
 * module_kit.h only.
 *
 * The kit is four files: loading and format choice (module_kit_load.cpp),
 * the file's own sample data (module_kit_samples.cpp), the voices taken
 * from Allegro (module_kit_voices.cpp) and playback with its position
 * requests (module_kit_playback.cpp).
 */
#ifndef QUIB_MODKIT_MODULE_KIT_INTERNAL_H
#define QUIB_MODKIT_MODULE_KIT_INTERNAL_H

#include "modkit/module_kit.h"

#include <xmp.h>

/* Priority of the module's voices: Allegro never hands them to a sound
 * played later. */
static const int MODKIT_VOICE_PRIORITY = 255;

/* Channel panning, in percent of hard left and right, for formats whose
 * files give none (MOD's Amiga L R R L): half way, as the xmp player does.
 * Hard-panned channels tire on headphones. libxmp reads it while loading. */
static const int MODKIT_DEFAULT_PAN = 50;

/* The formats the kit accepts, as libxmp's loaders name them. */
enum module_family { FAMILY_XM = 1, FAMILY_S3M, FAMILY_MOD31, FAMILY_MOD15 };

struct modkit_private {
    xmp_context ctx;     /* loaded, and playing while this module plays */
    unsigned char *file; /* the file's bytes, for the samples' own load */
    long size;
    module_family family;
    SAMPLE **sample;             /* mod->samples records, made on first request */
    xmp_instrument *libxmp_xxi;  /* libxmp's own instrument array, while
                                    the module plays from a copy of it */
    xmp_instrument *guarded_xxi; /* that copy, behind an empty instrument */
};

/* modkit_header_accepted:
 *  True when the test of one of the accepted formats (XM, S3M, 31-sample
 *  MOD and Startrekker, and with mod15 15-sample MOD) takes size bytes of
 *  data, as libxmp's own test of that format would: libxmp's format tests
 *  then stop at an accepted format, or at Impulse Tracker's before S3M's. */
bool modkit_header_accepted(const unsigned char *data, long size, bool mod15);

/* modkit_detect_family:
 *  The accepted family libxmp recognises in size bytes of data, or 0 for a
 *  file no accepted format takes. A 15-sample MOD counts only with mod15. */
int modkit_detect_family(const unsigned char *data, long size, bool mod15);

/* modkit_free_samples:
 *  Frees the SAMPLE records modkit_sample made for mod, if any. */
void modkit_free_samples(MODKIT_MODULE *mod);

/* modkit_stop_module:
 *  Stops playback when mod is the module playing; otherwise does nothing. */
void modkit_stop_module(const MODKIT_MODULE *mod);

/* The order value libxmp keeps for an S3M marker ("+++"), an order that
 * playback skips. */
static const int S3M_MARKER = 0xfe;

/* modkit_jump:
 *  Carries out a position request on mod while it plays (libxmp's player
 *  started): the previous position (next false) or the next one, as the
 *  '-' and '+' keys mean them. loop_limit is xmp_play_buffer's loop limit:
 *  1 when the song plays once, so that the next position after the last
 *  ends it; 0 when it loops. Call on the thread that renders mod. */
void modkit_jump(const MODKIT_MODULE *mod, bool next, int loop_limit);

/* modkit_lend_voice, modkit_take_back_voice:
 *  The stream that plays a module needs one of the voices install_mod
 *  holds. Lending frees one for Allegro to give to the stream: 0, or -1
 *  when none is held. Taking back holds a voice again once the stream has
 *  stopped. */
int modkit_lend_voice(void);
void modkit_take_back_voice(void);

#endif /* QUIB_MODKIT_MODULE_KIT_INTERNAL_H */
