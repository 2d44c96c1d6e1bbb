/*
 * key_commands: table-driven key commands for polling loops.
 *
 * A loop sets current_key_table, then calls poll_keys() once per pass and
 * tests last_key itself. A waiting key is read into last_key as one key code
 * (character code 1..255, or 128 + scan code for an extended key) and the
 * first command of the table whose key matches it, or whose key is -1 (any
 * key), runs at once. 'A' and 'a' also restart the frame loop that is
 * running its passes, through current_loop (see current_loop_running).
 */
#ifndef QUIB_SUPPORT_KEY_COMMANDS_H
#define QUIB_SUPPORT_KEY_COMMANDS_H

/* Key codes the player's tables and loops use: plain characters, then
 * extended keys (128 + scan code). */
enum {
    KEYCODE_ESCAPE = 27,
    KEYCODE_PLUS = '+',
    KEYCODE_MINUS = '-',
    KEYCODE_HOME = 199,
    KEYCODE_UP = 200,
    KEYCODE_PGUP = 201,
    KEYCODE_LEFT = 203,
    KEYCODE_RIGHT = 205,
    KEYCODE_END = 207,
    KEYCODE_DOWN = 208,
    KEYCODE_PGDN = 209,
    KEYCODE_INSERT = 210,
    KEYCODE_DELETE = 211
};

struct key_command {
    int key;               /* key code, or -1 for any key */
    void (*handler)(void); /* may be null: matches, runs nothing */
};

/* A frame loop as the harness runs it. */
struct loop_desc {
    void (*init)(void);
    void (*update)(void *data);
    int (*done)(void);
    void (*shutdown)(void);
    key_command **keys; /* null-terminated table in force during the loop */
    void *data;         /* handed unchanged to update */
};

extern int last_key;                    /* 0 until the first key */
extern key_command **current_key_table; /* null-terminated; null = none */
extern loop_desc current_loop;          /* copy of the running frame loop */

/* Nonzero while the loop in current_loop is running its passes: from the
 * return of its first init to its last done. The restart hook acts only
 * then, so it never restarts a loop that is starting up, restarting or
 * shut down for good. run_loop keeps it. */
extern int current_loop_running;

/* use_key_table: puts table in force with no key read yet (last_key 0). */
void use_key_table(key_command **table);

/* get_key: blocks for one key and returns its key code. */
int get_key(void);

/* flush_keys: discards every waiting key. */
void flush_keys(void);

/* poll_keys: reads a waiting key into last_key and dispatches it; returns at
 * once, leaving last_key alone, when no key waits. */
void poll_keys(void);

/* dispatch_key: runs the command that current_key_table holds for last_key,
 * after the restart hook: for 'A' or 'a', while a frame loop is running,
 * current_loop's shutdown and then its init. The command is looked up
 * before the restart, and last_key holds the letter again after it. */
void dispatch_key(void);

#endif /* QUIB_SUPPORT_KEY_COMMANDS_H */
