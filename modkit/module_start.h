/*
 * module_start: Allegro started for a module, as the module player and the
 * sample extractor both start it.
 */
#ifndef QUIB_MODKIT_MODULE_START_H
#define QUIB_MODKIT_MODULE_START_H

/* module_start_allegro:
 *  Sets the module kit's loader options (S3M channels by use, 15-sample
 *  MOD tried last) and the digital volume to full, then starts Allegro and
 *  its timer. A later install_sound takes the volume from Allegro's
 *  configuration, full when that sets none. */
void module_start_allegro(void);

#endif /* QUIB_MODKIT_MODULE_START_H */
