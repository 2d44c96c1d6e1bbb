/*
 * wav_hook: puts a WAV loader of the program's own in front of Allegro's.
 *
 * Allegro 4.4 registers its own "wav" loader when the library is loaded,
 * and register_sample_file_type appends: load_sample takes the first
 * entry for an extension, so a loader registered later for "wav" is never
 * called. The built-in entry points at Allegro's exported load_wav, which
 * the executable's own load_wav (defined here) takes the place of through
 * ordinary ELF symbol interposition; it calls the installed loader.
 */
#ifndef QUIB_PLATFORM_WAV_HOOK_H
#define QUIB_PLATFORM_WAV_HOOK_H

struct SAMPLE;

typedef SAMPLE *(*wavhook_loader)(const char *filename);

/* wavhook_install:
 *  Makes load_sample give ".wav" files (any case) to load. Also registers
 *  load with register_sample_file_type, the library's own way, which
 *  takes over wherever Allegro lets a later entry win. */
void wavhook_install(wavhook_loader load);

/* wavhook_allegro_load:
 *  Allegro's own WAV reader (load_wav_pf on the opened file): null when
 *  the file cannot be opened or read. */
SAMPLE *wavhook_allegro_load(const char *filename);

#endif /* QUIB_PLATFORM_WAV_HOOK_H */
