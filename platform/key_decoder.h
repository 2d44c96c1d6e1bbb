/*
 * key_decoder: turns the bytes a terminal sends into DOS key codes.
 *
 * Pure state machine, no I/O and no clock of its own: the caller feeds the
 * bytes it read together with the time it read them, and tells the decoder
 * how late it is, so that a lone ESC can become Escape once no further byte
 * followed it in time. Decoded codes queue up in the order they must be read:
 * a character code 1..255 as it is, an extended key as 0 and then its PC scan
 * code (Up gives 0, 72).
 */
#ifndef QUIB_PLATFORM_KEY_DECODER_H
#define QUIB_PLATFORM_KEY_DECODER_H

/* How long an ESC, or an unfinished escape sequence, waits for its next
 * byte before it counts as the Escape key. Terminals send a whole sequence
 * in one write; a person cannot type ESC and '[' this close together. */
#define CONKEYS_ESC_WAIT_MS 30

/* The most bytes one conkeys_decoder_feed() may take while the queue is
 * empty; the queue holds everything they can decode to. */
#define CONKEYS_FEED_MAX 256

#define CONKEYS_QUEUE_SIZE (2 * CONKEYS_FEED_MAX + 8)
#define CONKEYS_SEQ_MAX 16

struct conkeys_decoder {
    int state;                 /* where in an escape sequence we are */
    char seq[CONKEYS_SEQ_MAX]; /* introducer and parameters so far */
    int seq_len;
    int seq_unknown;               /* cannot be a key: swallow it whole */
    long long last_byte_ms;        /* when the pending bytes arrived */
    int queue[CONKEYS_QUEUE_SIZE]; /* decoded codes, oldest at head */
    int head;
    int count;
};

/* conkeys_decoder_init:
 *  Empties the decoder: no pending sequence, no queued code. */
void conkeys_decoder_init(conkeys_decoder *d);

/* conkeys_decoder_feed:
 *  Decodes n bytes that arrived at now_ms (any monotonic millisecond clock).
 *  A sequence cut short by the end of the bytes stays pending for the next
 *  feed, however late that comes: only conkeys_decoder_tick() ends a wait. */
void conkeys_decoder_feed(conkeys_decoder *d, const unsigned char *bytes, int n, long long now_ms);

/* conkeys_decoder_deadline:
 *  The time at which a pending ESC or unfinished sequence stops waiting for
 *  more bytes, or -1 when nothing is pending. */
long long conkeys_decoder_deadline(const conkeys_decoder *d);

/* conkeys_decoder_tick:
 *  Tells the decoder that no byte has come up to now_ms. Past the deadline a
 *  pending ESC becomes Escape (27), ESC '[' and ESC 'O' become 27 and the
 *  letter, and a longer unfinished sequence is dropped. */
void conkeys_decoder_tick(conkeys_decoder *d, long long now_ms);

/* conkeys_decoder_finish:
 *  No byte will ever come again (end of input): ends any wait at once, as
 *  conkeys_decoder_tick() does past the deadline. */
void conkeys_decoder_finish(conkeys_decoder *d);

/* conkeys_decoder_pending:
 *  How many decoded codes wait to be taken. */
int conkeys_decoder_pending(const conkeys_decoder *d);

/* conkeys_decoder_take:
 *  Removes and returns the oldest decoded code, or -1 when none waits. */
int conkeys_decoder_take(conkeys_decoder *d);

#endif /* QUIB_PLATFORM_KEY_DECODER_H */
