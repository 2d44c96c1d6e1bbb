/*
 * fuzz_keys: the console key decoder on raw byte streams, cut into chunks
 * that arrive with gaps between them, as a terminal's writes reach the
 * console layer.
 *
 * Input: byte 0 gives the number of chunk records (0..31); each record is
 * two bytes, the chunk's length (1..64) and the gap before it in
 * milliseconds (0..63, so about half of them outlast the ESC wait); the
 * rest of the input is the byte stream. The records are used in turn
 * until the stream is used up; without records it arrives in one piece.
 *
 * Checks: every code is a character code 1..255 or 0 followed by the scan
 * code of a key the decoder knows; no more codes come out than bytes went
 * in; a tick before the deadline decodes nothing; and the codes are those
 * of the stream decoded in one piece, cut where a wait ran out (a timeout
 * ends a pending sequence exactly as the end of input does). A stream
 * without ESC comes out as it went in, less its 0 bytes.
 */
#include "fuzz/fuzz_support.h"

#include "platform/key_decoder.h"

#include <algorithm>
#include <vector>

namespace {

typedef std::vector<int> codes;

const size_t MAX_RECORDS = 31;
const int ESC = 27;

/* Scan codes of the keys the decoder's table knows. */
bool known_scan(int scan)
{
    static const int scans[] = {71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
    return std::find(std::begin(scans), std::end(scans), scan) != std::end(scans);
}

/* Takes every queued code; the queue is empty afterwards. */
void drain(conkeys_decoder *d, codes *out)
{
    while (conkeys_decoder_pending(d) > 0) {
        int code = conkeys_decoder_take(d);
        FUZZ_CHECK(code >= 0 && code <= 255);
        out->push_back(code);
    }
    FUZZ_CHECK(conkeys_decoder_take(d) == -1);
}

/* The stream as one piece followed by the end of input, fed as the console
 * layer feeds it: at most CONKEYS_FEED_MAX bytes at a time, the queue
 * taken empty in between. */
void decode_whole(const uint8_t *bytes, size_t n, codes *out)
{
    conkeys_decoder d;
    conkeys_decoder_init(&d);
    for (size_t at = 0; at < n; at += CONKEYS_FEED_MAX) {
        int len = (int)std::min(n - at, (size_t)CONKEYS_FEED_MAX);
        conkeys_decoder_feed(&d, bytes + at, len, 0);
        drain(&d, out);
    }
    conkeys_decoder_finish(&d);
    drain(&d, out);
}

/* Codes are 1..255, or 0 and a known scan code. */
void check_codes(const codes &c)
{
    for (size_t i = 0; i < c.size(); i++) {
        if (c[i] != 0)
            continue;
        FUZZ_CHECK(i + 1 < c.size());
        FUZZ_CHECK(known_scan(c[i + 1]));
        i++;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t records = std::min((size_t)(data[0] % 32), (size - 1) / 2);
    records = std::min(records, MAX_RECORDS);
    const uint8_t *rec = data + 1;
    const uint8_t *stream = rec + 2 * records;
    size_t n = size - 1 - 2 * records;

    conkeys_decoder d;
    conkeys_decoder_init(&d);
    codes got, expected;
    long long now = 0;
    size_t at = 0, segment = 0;
    for (size_t r = 0; at < n; r++) {
        size_t len = records ? 1 + rec[2 * (r % records)] % 64 : CONKEYS_FEED_MAX;
        long long gap = records ? rec[2 * (r % records) + 1] % 64 : 0;
        len = std::min(len, n - at);
        now += gap;

        long long deadline = conkeys_decoder_deadline(&d);
        if (deadline >= 0 && now >= deadline) {
            /* The wait ran out before these bytes came: what was pending
             * ends here, as at the end of input. */
            conkeys_decoder_tick(&d, now);
            drain(&d, &got);
            decode_whole(stream + segment, at - segment, &expected);
            segment = at;
        } else if (deadline >= 0) {
            conkeys_decoder_tick(&d, now);
            FUZZ_CHECK(conkeys_decoder_pending(&d) == 0);
            FUZZ_CHECK(conkeys_decoder_deadline(&d) == deadline);
        }
        conkeys_decoder_feed(&d, stream + at, (int)len, now);
        drain(&d, &got);
        at += len;
    }
    conkeys_decoder_finish(&d);
    drain(&d, &got);
    FUZZ_CHECK(conkeys_decoder_deadline(&d) == -1);
    decode_whole(stream + segment, n - segment, &expected);

    check_codes(got);
    FUZZ_CHECK(got.size() <= n);
    FUZZ_CHECK(got == expected);

    if (std::find(stream, stream + n, ESC) == stream + n) {
        codes plain;
        for (size_t i = 0; i < n; i++) {
            if (stream[i] != 0)
                plain.push_back(stream[i]);
        }
        FUZZ_CHECK(got == plain);
    }
    return 0;
}
