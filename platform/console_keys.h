/*
 * console_keys: the console keyboard as a DOS program saw it.
 *
 * Keys come from standard input. When that is a terminal it is switched to
 * non-canonical, no-echo mode (Enter gives 13) by conkeys_start() and put back
 * exactly as it was on every way out of the process: normal return, exit(),
 * and the signals INT, TERM, HUP and QUIT (the process then dies of the signal
 * as usual, so a shell sees Ctrl-C as status 130). Standard input that is not
 * a terminal (a pipe, a file, /dev/null) is read as it is.
 *
 * Terminal escape sequences are decoded into DOS key codes: an extended key
 * is delivered as two reads, 0 and then its PC scan code (Up gives 0, 72).
 *
 * End of input (closed pipe, /dev/null, a read error): once the keys read
 * before it are taken, no key is ever pending, and the blocking read returns
 * 27 (Escape) at once instead of waiting for ever.
 *
 * Ctrl-Z gives the shell its terminal settings back while the process is
 * stopped; key mode returns when it is continued in the foreground.
 */
#ifndef QUIB_PLATFORM_CONSOLE_KEYS_H
#define QUIB_PLATFORM_CONSOLE_KEYS_H

/* conkeys_start:
 *  Puts the terminal into key mode (in the foreground) and registers its
 *  restoration; starts the thread that watches standard input for kbhit.
 *  Safe to call more than once. The other functions call it themselves
 *  when it has not been called. */
void conkeys_start(void);

/* conkeys_restore:
 *  Puts the terminal settings back as conkeys_start found them.
 *  Async-signal-safe; harmless when nothing was changed. */
void conkeys_restore(void);

/* conkeys_kbhit:
 *  Nonzero when a key code is waiting to be read. Never blocks and is cheap
 *  enough to call for every sample value of a stream: a key that has come
 *  is seen by the next call, at whatever pace the caller calls. */
int conkeys_kbhit(void);

/* conkeys_burst_begin, conkeys_burst_end:
 *  Bracket a run of kbhit calls made back to back (a stream's fill polls
 *  before every sample value). The run's first call looks at the input;
 *  the others answer from the watcher thread's flag, without a clock read,
 *  so a key can be seen up to one run late. */
void conkeys_burst_begin(void);
void conkeys_burst_end(void);

/* conkeys_wait_key:
 *  Blocks until a key code is waiting (1) or input has ended and none is
 *  left (0). Reads no code itself. */
int conkeys_wait_key(void);

/* conkeys_getch:
 *  Reads one code without echo, blocking until there is one: a character
 *  code 1..255, or 0 followed (on the next call) by a scan code. */
int conkeys_getch(void);

/* conkeys_wait_work:
 *  The idle step of a player's loop, after it has polled its keys:
 *  returns at once when a key waits; otherwise sleeps until a key comes,
 *  the playback side raises the work wake (work_wake.h), or ms
 *  milliseconds pass (a safety net). At the end of input and in the
 *  background keys do not end the sleep, so a loop around it never spins. */
void conkeys_wait_work(int ms);

/* conkeys_eof:
 *  Nonzero once standard input has ended and every key read before the end
 *  has been taken: from then on no key will ever come. Looks at standard
 *  input without waiting (in the foreground only); keys it finds stay
 *  pending. */
int conkeys_eof(void);

/* conkeys_can_prompt:
 *  Nonzero when someone can see a message and answer it with a key:
 *  standard input and standard output are both terminals, and the job
 *  has the terminal (is not in the background). */
int conkeys_can_prompt(void);

#endif /* QUIB_PLATFORM_CONSOLE_KEYS_H */
