/*
 * key_commands: key codes from the console, and their dispatch through the
 * key command table in force.
 */
#include "support/key_commands.h"

#include <cstddef>

#include "platform/console_keys.h"

namespace {

typedef void (*key_handler)(void);

/* The handler of the first command naming this key, or any key; a command
 * without a handler still ends the search. Null when nothing matches. */
key_handler find_handler(key_command **table, int code)
{
    if (!table)
        return nullptr;
    for (; *table; table++) {
        if ((*table)->key == code || (*table)->key == -1)
            return (*table)->handler;
    }
    return nullptr;
}

void restart_loop(int letter)
{
    if (current_loop_running) {
        /* The operations as the loop started with them, whatever they do
         * to current_loop; and a key polled inside them restarts nothing,
         * so a half-restarted program is never restarted again. */
        loop_desc loop = current_loop;
        current_loop_running = 0;
        if (loop.shutdown)
            loop.shutdown();
        if (loop.init)
            loop.init();
        current_loop_running = 1;
    }
    /* Whatever the loop did to last_key, the press stays one press. */
    last_key = letter;
}

} // namespace

int last_key = 0;
key_command **current_key_table = nullptr;
loop_desc current_loop = {};
int current_loop_running = 0;

void use_key_table(key_command **table)
{
    last_key = 0;
    current_key_table = table;
}

int get_key(void)
{
    int c = conkeys_getch();
    if (c != 0)
        return c;
    /* An extended key: its scan code follows at once. 224 is not a prefix. */
    return 128 + conkeys_getch();
}

void flush_keys(void)
{
    while (conkeys_kbhit())
        conkeys_getch();
}

void poll_keys(void)
{
    if (!conkeys_kbhit())
        return;
    last_key = get_key();
    dispatch_key();
}

void dispatch_key(void)
{
    /* Look up before restarting: init may install another table, but the
     * key belongs to the table that was in force when it arrived. */
    key_handler handler = find_handler(current_key_table, last_key);

    if (last_key == 'A')
        restart_loop('A');
    if (last_key == 'a')
        restart_loop('a');

    if (handler)
        handler();
}
