/*
 * keyecho: prints every key code that poll_keys delivers, one per line, so
 * the end-to-end tests can type at the real console layer through a
 * pseudo-terminal and read back what the player would have seen.
 *
 * Ends with status 0 on Ctrl-D (code 4) or at end of input, once every key
 * read before it has been printed.
 */
#include "platform/console_keys.h"

#include "support/key_commands.h"

#include <cstdio>

namespace {

key_command *no_keys[] = {nullptr};

} // namespace

int main(void)
{
    conkeys_start();
    current_key_table = no_keys;
    for (;;) {
        poll_keys();
        if (last_key != 0) {
            int code = last_key;
            printf("%d\n", code);
            fflush(stdout);
            last_key = 0;
            if (code == 4)
                return 0;
            continue;
        }
        if (conkeys_eof())
            return 0;
        conkeys_wait_work(250);
    }
}
