/*
 * module_kit: tracker modules (XM, S3M, MOD) loaded, played and taken apart
 * on Allegro's digital sound, over libxmp.
 *
 * One module plays at a time. libxmp renders it into an Allegro audio
 * stream on the thread where Allegro mixes its sound, so the caller's own
 * flow only polls keys and asks whether the module still plays. Position
 * jumps are requests that the renderer takes up before its next buffer.
 *
 * Formats are recognised by content, in this order: XM, S3M, 31-sample MOD
 * and, when modkit_mod15 is on, 15-sample MOD without signature. Every other
 * format libxmp knows is refused like a file no format accepts.
 */
#ifndef QUIB_MODKIT_MODULE_KIT_H
#define QUIB_MODKIT_MODULE_KIT_H

struct SAMPLE;
struct modkit_private;

/* A loaded module. Callers read the public fields only. */
struct MODKIT_MODULE {
    int channels;  /* channel count, as modkit_s3m_header_channels says */
    int samples;   /* number of samples, numbered across instruments */
    int positions; /* song length in song positions (orders) */
    modkit_private *priv;
};

/* Loader options, read by modkit_load; 0 is off, -1 (any nonzero) on.
 *  modkit_s3m_header_channels: on, an S3M module has every channel its
 *   header enables; off, only the channels that carry at least one event.
 *   Other formats have the channels their header gives.
 *  modkit_mod15: on, a file no other format accepts is tried last as a
 *   15-sample MOD without signature. */
extern int modkit_s3m_header_channels;
extern int modkit_mod15;

/* modkit_load:
 *  Loads a module file. Returns null when the file cannot be read or no
 *  accepted format takes it. */
MODKIT_MODULE *modkit_load(const char *filename);

/* modkit_destroy:
 *  Frees a module with everything it holds, its SAMPLE records included.
 *  Stops it first when it is the one playing. Null is ignored. */
void modkit_destroy(MODKIT_MODULE *mod);

/* modkit_sample:
 *  Sample n of a module as an Allegro SAMPLE in Allegro's unsigned form,
 *  holding the file's own sample data (len 0 for an empty sample). Null when
 *  n is negative or not below mod->samples. The record belongs to the
 *  module and stays valid until modkit_destroy. */
SAMPLE *modkit_sample(MODKIT_MODULE *mod, int n);

/* install_mod:
 *  Takes chn digital voices from Allegro's sound for the module player
 *  (install_sound must have been called with at least that many reserved).
 *  Negative when chn is above 32 or below 1, or Allegro cannot give that
 *  many voices; 0 or more on success. */
int install_mod(int chn);

/* modkit_play:
 *  Starts playing mod from song position 0 on the voices of install_mod.
 *  With loop 0 it stops by itself after its last position; otherwise it
 *  starts again from its loop point for ever. The module sounds at the
 *  level libxmp mixes it, whatever the number of voices: this sets
 *  Allegro's volume per voice to 0 (full scale), which also holds for any
 *  other sound played meanwhile. */
void modkit_play(MODKIT_MODULE *mod, int loop);

/* modkit_is_playing:
 *  -1 while the started module plays, 0 once it has ended or been stopped
 *  (and before anything was started). */
int modkit_is_playing(void);

/* modkit_position:
 *  The song position of the audio rendered last (heard a little later,
 *  after the stream's and the driver's buffers), -1 when nothing plays
 *  and while the silence after the song's end plays out. */
int modkit_position(void);

/* modkit_prev_position, modkit_next_position:
 *  Ask for a jump to row 0 of the previous or next song position; the jump
 *  happens before the next rendered buffer. From position 0 or 1 the
 *  previous position restarts the module with its initial speed and tempo;
 *  from the last position the next one ends the song as its natural end
 *  does. Ignored when nothing plays. Safe to call from key handlers. */
void modkit_prev_position(void);
void modkit_next_position(void);

/* modkit_stop:
 *  Stops playback: the module's voices fall silent and modkit_is_playing
 *  gives 0. The module stays loaded. */
void modkit_stop(void);

#endif /* QUIB_MODKIT_MODULE_KIT_H */
