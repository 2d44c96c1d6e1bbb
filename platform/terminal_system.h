/*
 * terminal_system: lets Allegro start in any terminal.
 *
 * Debian's Allegro 4.4 knows only the X-Windows system driver and a bare
 * "none" driver without timers or sound, so allegro_init() fails on a text
 * console, over SSH or in CI. This layer adds a terminal system driver made
 * of Allegro's own Unix pieces (background thread, pthread timer, ALSA and
 * DIGMID sound drivers, no graphics, keyboard or mouse), so that the plain
 * allegro_init() of every playback path works with or without a display.
 */
#ifndef QUIB_PLATFORM_TERMINAL_SYSTEM_H
#define QUIB_PLATFORM_TERMINAL_SYSTEM_H

/* Driver id, for install_allegro(SYSTEM_TERMINAL, ...) and system_driver->id;
 * the same value as Allegro's AL_ID('T','E','R','M'). */
#define SYSTEM_TERMINAL (('T' << 24) | ('E' << 16) | ('R' << 8) | 'M')

/* termsys_install:
 *  Registers the terminal system driver; call before allegro_init().
 *  prefer_terminal nonzero: autodetection takes the terminal driver even
 *  when an X display works (for programs that draw nothing); zero: X-Windows
 *  first, the terminal driver when there is no display. The "none" driver
 *  gives up its place in the list. Calling it again only changes the order.
 *  It also silences alsa-lib's messages on standard error. When Allegro
 *  finds no configuration file of its own, the driver gives it the
 *  allegro.cfg installed with quib (share/quib under its install prefix). */
void termsys_install(int prefer_terminal);

/* termsys_use_own_patches:
 *  When the Allegro configuration in force names no MIDI patch set
 *  ([sound] patches), points Allegro's software synthesiser at the patch
 *  index that comes with quib, through Allegro's configuration overrides:
 *  no file is written, and a configuration that names a set keeps it.
 *  Call after allegro_init() and before install_sound(). */
void termsys_use_own_patches(void);

#endif /* QUIB_PLATFORM_TERMINAL_SYSTEM_H */
