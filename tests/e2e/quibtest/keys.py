"""Keys as a terminal sends them, and the key codes the player gives them.

A terminal sends plain keys as their byte, Enter as CR (13) and the
cursor and editing keys as escape sequences.  The cursor keys (and Home
and End) have two forms: "normal" cursor mode (ESC [ A), which is what
most terminals send by default, and "application" cursor mode (ESC O A),
which a terminal sends after a program asks for it with DECCKM (as
full-screen programs do).  The keys of the 6-key editing block
(Ins, Del, PgUp, PgDn) are the same in both modes.
"""

ESC = b"\x1b"
ENTER = b"\r"
SPACE = b" "
CTRL_C = b"\x03"
CTRL_D = b"\x04"

# The final byte of the cursor keys after ESC [ or ESC O.
_CURSOR_FINAL = {
    "Up": b"A",
    "Down": b"B",
    "Right": b"C",
    "Left": b"D",
    "Home": b"H",
    "End": b"F",
}

# The number of the editing keys in ESC [ n ~.
_TILDE_NUMBER = {
    "Ins": b"2",
    "Del": b"3",
    "PgUp": b"5",
    "PgDn": b"6",
}

# Key code = 128 + PC scan code, for the keys the player's tables use.
KEY_CODES = {
    "Home": 199,
    "Up": 200,
    "PgUp": 201,
    "Left": 203,
    "Right": 205,
    "End": 207,
    "Down": 208,
    "PgDn": 209,
    "Ins": 210,
    "Del": 211,
}

NAMED_KEYS = tuple(KEY_CODES)
CURSOR_MODES = ("normal", "application")


def key(name, mode="normal", modifier=None):
    """The bytes a terminal sends for the named key.

    name: one of NAMED_KEYS, or "Escape", "Space", "Enter".
    mode: "normal" (ESC [ A) or "application" (ESC O A) cursor mode.
    modifier: an xterm modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...);
    the key is then sent as ESC [ 1 ; m A or ESC [ n ; m ~, which
    terminals send in either mode.
    """
    if name == "Escape":
        return ESC
    if name == "Space":
        return SPACE
    if name == "Enter":
        return ENTER
    if mode not in CURSOR_MODES:
        raise ValueError("unknown cursor mode %r" % mode)
    mod = b"" if modifier is None else b";" + str(modifier).encode()
    if name in _CURSOR_FINAL:
        final = _CURSOR_FINAL[name]
        if modifier is not None:
            return ESC + b"[1" + mod + final
        intro = b"[" if mode == "normal" else b"O"
        return ESC + intro + final
    if name in _TILDE_NUMBER:
        return ESC + b"[" + _TILDE_NUMBER[name] + mod + b"~"
    raise ValueError("unknown key %r" % name)


# Other forms terminals use for Home and End (linux console, rxvt).
HOME_ALTERNATES = (ESC + b"[1~", ESC + b"[7~")
END_ALTERNATES = (ESC + b"[4~", ESC + b"[8~")
