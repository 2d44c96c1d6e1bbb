/*
 * key_decoder: the byte-level half of the console keyboard. Escape sequences
 * of xterm-like terminals (ECMA-48 CSI and SS3 forms) are matched against a
 * table of the keys the player knows; everything else a terminal sends is
 * either a plain character code or swallowed whole.
 */
#include "platform/key_decoder.h"

#include <cstring>

namespace {

enum decoder_state {
    GROUND,   /* between keys */
    ESC_SEEN, /* ESC, waiting to see whether a sequence follows */
    CSI,      /* ESC '[': parameters, intermediates, then a final byte */
    SS3,      /* ESC 'O': a final byte, rarely after modifier digits */
    LINUX_FN  /* ESC '[' '[': the Linux console's F1..F5, one byte to go */
};

const int ESC = 27;

struct key_sequence {
    const char *bytes; /* after ESC, parameters cut down as normalise() does */
    int scan;          /* PC scan code */
};

/* Sequences of the extended keys the player's tables use. Both cursor modes
 * are listed: "[A" while the terminal is in normal cursor mode, "OA" after
 * smkx (application mode, as tmux and many curses programs leave it). */
const key_sequence key_sequences[] = {{"[A", 72},  /* Up */
                                      {"OA", 72},  /* Up, application mode */
                                      {"[B", 80},  /* Down */
                                      {"OB", 80},  /* Down, application mode */
                                      {"[D", 75},  /* Left */
                                      {"OD", 75},  /* Left, application mode */
                                      {"[C", 77},  /* Right */
                                      {"OC", 77},  /* Right, application mode */
                                      {"[H", 71},  /* Home: xterm */
                                      {"OH", 71},  /* Home: xterm, application mode */
                                      {"[1~", 71}, /* Home: vt220, Linux console, tmux, screen */
                                      {"[7~", 71}, /* Home: rxvt */
                                      {"[F", 79},  /* End: xterm */
                                      {"OF", 79},  /* End: xterm, application mode */
                                      {"[4~", 79}, /* End: vt220, Linux console, tmux, screen */
                                      {"[8~", 79}, /* End: rxvt */
                                      {"[5~", 73}, /* Page Up */
                                      {"[6~", 81}, /* Page Down */
                                      {"[2~", 82}, /* Insert */
                                      {"[3~", 83}, /* Delete */
                                      {nullptr, 0}};

bool in_range(unsigned char b, unsigned char lo, unsigned char hi)
{
    return b >= lo && b <= hi;
}

void push(conkeys_decoder *d, int code)
{
    /* Cannot fill while callers keep to CONKEYS_FEED_MAX; a flood beyond
     * that loses the newest codes rather than overwriting unread ones. */
    if (d->count == CONKEYS_QUEUE_SIZE)
        return;
    d->queue[(d->head + d->count) % CONKEYS_QUEUE_SIZE] = code;
    d->count++;
}

void begin_sequence(conkeys_decoder *d, char introducer, int state)
{
    d->seq[0] = introducer;
    d->seq_len = 1;
    d->seq_unknown = 0;
    d->state = state;
}

void add_parameter(conkeys_decoder *d, unsigned char b)
{
    if (d->seq_len < CONKEYS_SEQ_MAX - 2)
        d->seq[d->seq_len++] = (char)b;
    else
        d->seq_unknown = 1;
}

/* Cuts the parameters down to what tells keys apart. Modifiers ("1;5" for
 * Ctrl) are dropped, so Ctrl-Right is Right. With '~' the first parameter
 * is the key's number; with a letter only a modifier may stand there, and
 * anything else (private markers, reports) matches no key. Returns false
 * when the sequence cannot be a key. */
bool normalise(const conkeys_decoder *d, unsigned char final, char *out)
{
    int len = 0;
    out[len++] = d->seq[0];
    if (final == '~') {
        for (int i = 1; i < d->seq_len && d->seq[i] != ';'; i++)
            out[len++] = d->seq[i];
    } else {
        for (int i = 1; i < d->seq_len; i++) {
            if (!in_range((unsigned char)d->seq[i], '0', ';'))
                return false;
        }
    }
    out[len++] = (char) final;
    out[len] = '\0';
    return true;
}

void finish_sequence(conkeys_decoder *d, unsigned char final)
{
    char bytes[CONKEYS_SEQ_MAX];

    d->state = GROUND;
    if (d->seq_unknown || !normalise(d, final, bytes))
        return;
    for (const key_sequence *k = key_sequences; k->bytes; k++) {
        if (strcmp(k->bytes, bytes) == 0) {
            push(d, 0);
            push(d, k->scan);
            return;
        }
    }
}

/* A sequence that stopped short (timed out, or broken by a byte that cannot
 * continue it). ESC '[' or ESC 'O' alone was more likely Alt and a key than
 * a sequence, so it is handed on as typed; anything longer was a sequence
 * and is dropped. */
void abandon_sequence(conkeys_decoder *d)
{
    if ((d->state == CSI || d->state == SS3) && d->seq_len == 1) {
        push(d, ESC);
        push(d, d->seq[0]);
    } else if (d->state == ESC_SEEN) {
        push(d, ESC);
    }
    d->state = GROUND;
}

void ground_byte(conkeys_decoder *d, unsigned char b)
{
    if (b == 0)
        return; /* a 0 would be read as the prefix of an extended key */
    if (b == ESC)
        d->state = ESC_SEEN;
    else
        push(d, b);
}

void step(conkeys_decoder *d, unsigned char b)
{
    switch (d->state) {
    case GROUND:
        ground_byte(d, b);
        break;
    case ESC_SEEN:
        if (b == '[') {
            begin_sequence(d, '[', CSI);
        } else if (b == 'O') {
            begin_sequence(d, 'O', SS3);
        } else {
            abandon_sequence(d);
            ground_byte(d, b);
        }
        break;
    case CSI:
        if (d->seq_len == 1 && b == '[') {
            d->state = LINUX_FN;
            break;
        }
        if (in_range(b, 0x20, 0x2F)) {
            d->seq_unknown = 1; /* intermediates: no key sends them */
            break;
        }
        /* Otherwise parameters and the final byte as in SS3. */
        [[fallthrough]];
    case SS3:
        if (in_range(b, 0x30, 0x3F))
            add_parameter(d, b);
        else if (in_range(b, 0x40, 0x7E))
            finish_sequence(d, b);
        else {
            abandon_sequence(d);
            ground_byte(d, b);
        }
        break;
    case LINUX_FN:
        d->state = GROUND;
        if (!in_range(b, 0x40, 0x7E))
            ground_byte(d, b);
        break;
    }
}

} // namespace

void conkeys_decoder_init(conkeys_decoder *d)
{
    memset(d, 0, sizeof(*d));
    d->state = GROUND;
}

void conkeys_decoder_feed(conkeys_decoder *d, const unsigned char *bytes, int n, long long now_ms)
{
    for (int i = 0; i < n; i++)
        step(d, bytes[i]);
    if (n > 0)
        d->last_byte_ms = now_ms;
}

long long conkeys_decoder_deadline(const conkeys_decoder *d)
{
    if (d->state == GROUND)
        return -1;
    return d->last_byte_ms + CONKEYS_ESC_WAIT_MS;
}

void conkeys_decoder_tick(conkeys_decoder *d, long long now_ms)
{
    if (d->state != GROUND && now_ms >= conkeys_decoder_deadline(d))
        abandon_sequence(d);
}

void conkeys_decoder_finish(conkeys_decoder *d)
{
    if (d->state != GROUND)
        abandon_sequence(d);
}

int conkeys_decoder_pending(const conkeys_decoder *d)
{
    return d->count;
}

int conkeys_decoder_take(conkeys_decoder *d)
{
    if (d->count == 0)
        return -1;
    int code = d->queue[d->head];
    d->head = (d->head + 1) % CONKEYS_QUEUE_SIZE;
    d->count--;
    return code;
}
