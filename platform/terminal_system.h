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

/* termsys_install:
 *  Registers the terminal system driver; call before allegro_init().
 *  prefer_terminal nonzero: autodetection takes the terminal driver even
 *  when an X display works (for programs that draw nothing); zero: X-Windows
 *  first, the terminal driver when there is no display. The "none" driver
 *  gives up its place in the list. Calling it again only changes the order.
 *  It also silences alsa-lib's messages on standard error. */
void termsys_install(int prefer_terminal);

#endif /* QUIB_PLATFORM_TERMINAL_SYSTEM_H */
