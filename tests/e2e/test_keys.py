"""Keys typed into a real terminal reach the player as the right key codes.

keyecho is built from the player's own console key layer and key
dispatch; it prints each key code it receives on a line of its own and
ends on Ctrl-D.  The keys are typed through a pty exactly as terminals
send them, in both cursor modes, one at a time and many in one write.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quibtest import keys, paths  # noqa: E402
from quibtest.case import QuibTestCase, main, END_TIMEOUT  # noqa: E402
from quibtest.keys import ESC  # noqa: E402

PLAIN_KEYS = [(b" ", 32), (b"-", 45), (b"+", 43), (keys.ENTER, 13),
              (b"a", 97), (b"A", 65), (b"\t", 9)]


def all_key_cases():
    """(bytes typed, key code) for every named key in every form."""
    cases = []
    for mode in keys.CURSOR_MODES:
        for name, code in keys.KEY_CODES.items():
            cases.append((keys.key(name, mode), code))
    for seq in keys.HOME_ALTERNATES:
        cases.append((seq, keys.KEY_CODES["Home"]))
    for seq in keys.END_ALTERNATES:
        cases.append((seq, keys.KEY_CODES["End"]))
    for name, code in keys.KEY_CODES.items():
        cases.append((keys.key(name, modifier=5), code))   # Ctrl+key
    cases.append((keys.key("Right", modifier=2), keys.KEY_CODES["Right"]))
    return cases + PLAIN_KEYS


class KeyEchoTest(QuibTestCase):

    def start_keyecho(self):
        child = self.start([paths.keyecho()])
        self.assertTrue(child.wait_key_mode(END_TIMEOUT),
                        "keyecho never switched the terminal to key mode")
        return child

    def codes(self, child):
        lines = child.output.split(b"\r\n")
        self.assertEqual(lines[-1], b"", "unfinished line: %r" % child.output)
        return [int(line) for line in lines[:-1]]

    def wait_codes(self, child, count):
        ok = child.wait_output_until(lambda d: d.count(b"\r\n") >= count,
                                     END_TIMEOUT)
        self.assertTrue(ok, "expected %d codes, got %r" % (count, child.output))
        return self.codes(child)

    def finish(self, child, count):
        child.type(keys.CTRL_D)
        self.assert_exit(child, 0)
        self.assert_terminal_restored(child)
        codes = self.codes(child)
        self.assertEqual(codes[count:], [4])
        return codes[:count]

    def test_each_key_alone(self):
        child = self.start_keyecho()
        cases = all_key_cases()
        for i, (typed, code) in enumerate(cases):
            child.type(typed)
            got = self.wait_codes(child, i + 1)
            self.assertEqual(got[i:], [code], "typed %r" % typed)
        self.finish(child, len(cases))

    def test_many_keys_in_one_write_arrive_in_order(self):
        child = self.start_keyecho()
        cases = all_key_cases()
        child.type(b"".join(typed for typed, _ in cases))
        self.wait_codes(child, len(cases))
        self.assertEqual(self.finish(child, len(cases)),
                         [code for _, code in cases])

    def test_escape_forms(self):
        # A lone ESC is Escape once nothing follows it; ESC then a byte
        # other than '[' or 'O' is Escape and that byte the next key;
        # a sequence the layer does not know is swallowed whole.
        child = self.start_keyecho()
        child.type(ESC)
        self.assertEqual(self.wait_codes(child, 1), [27])
        child.type(ESC + b"x")
        self.assertEqual(self.wait_codes(child, 3), [27, 27, 120])
        child.type(ESC + ESC + b"[B")
        self.assertEqual(self.wait_codes(child, 5)[3:], [27, 208])
        child.type(ESC + b"[20~" + ESC + b"OP" + b"z")   # F9, F1, then z
        self.assertEqual(self.wait_codes(child, 6)[5:], [122])
        child.type(ESC)
        self.assertEqual(self.wait_codes(child, 7)[6:], [27])
        self.assertEqual(self.finish(child, 7), [27, 27, 120, 27, 208, 122, 27])


if __name__ == "__main__":
    main()
