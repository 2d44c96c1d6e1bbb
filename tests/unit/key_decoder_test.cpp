/*
 * Tests of the key decoder: terminal bytes in, DOS key codes out, including
 * the wait that tells the Escape key from the start of an escape sequence.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct decode_case {
    const char *what;
    std::string bytes;
    std::vector<int> codes;
};

std::string b(const char *s, size_t n)
{
    return std::string(s, n);
}

/* Every sequence here is complete, so its codes come out without a tick. */
const decode_case decode_cases[] = {
    /* each row of the key table, normal and application cursor mode */
    {"Up", "\x1b[A", {0, 72}},
    {"Up app", "\x1bOA", {0, 72}},
    {"Down", "\x1b[B", {0, 80}},
    {"Down app", "\x1bOB", {0, 80}},
    {"Left", "\x1b[D", {0, 75}},
    {"Left app", "\x1bOD", {0, 75}},
    {"Right", "\x1b[C", {0, 77}},
    {"Right app", "\x1bOC", {0, 77}},
    {"Home xterm", "\x1b[H", {0, 71}},
    {"Home app", "\x1bOH", {0, 71}},
    {"Home vt220", "\x1b[1~", {0, 71}},
    {"Home rxvt", "\x1b[7~", {0, 71}},
    {"End xterm", "\x1b[F", {0, 79}},
    {"End app", "\x1bOF", {0, 79}},
    {"End vt220", "\x1b[4~", {0, 79}},
    {"End rxvt", "\x1b[8~", {0, 79}},
    {"PgUp", "\x1b[5~", {0, 73}},
    {"PgDn", "\x1b[6~", {0, 81}},
    {"Insert", "\x1b[2~", {0, 82}},
    {"Delete", "\x1b[3~", {0, 83}},

    /* modifiers are ignored */
    {"Ctrl-Right", "\x1b[1;5C", {0, 77}},
    {"Shift-Up", "\x1b[1;2A", {0, 72}},
    {"Ctrl-Home", "\x1b[1;5H", {0, 71}},
    {"Ctrl-PgUp", "\x1b[5;5~", {0, 73}},
    {"Alt-Delete", "\x1b[3;3~", {0, 83}},
    {"Ctrl-Left old xterm", "\x1bO5D", {0, 75}},

    /* unknown sequences are swallowed whole: only the 'x' after them shows */
    {"F1 SS3", "\x1bOPx", {'x'}},
    {"F5 CSI", "\x1b[15~x", {'x'}},
    {"Ctrl-F5", "\x1b[15;5~x", {'x'}},
    {"F1 Linux console", "\x1b[[Ax", {'x'}},
    {"keypad Enter app", "\x1bOMx", {'x'}},
    {"SGR mouse report", "\x1b[<0;12;5Mx", {'x'}},
    {"device attributes", "\x1b[?1;2cx", {'x'}},
    {"private marker on a letter", "\x1b[?1Ax", {'x'}},
    {"intermediate byte", "\x1b[1 qx", {'x'}},
    {"very long parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12~x", {'x'}},
    {"sequence broken by ESC", "\x1b[1\x1b[A", {0, 72}},

    /* ESC followed by something that starts no sequence */
    {"Alt-x", "\x1bx", {27, 'x'}},
    {"ESC ESC", "\x1b\x1bx", {27, 27, 'x'}},
    {"ESC then Up", "\x1b\x1b[A", {27, 0, 72}},
    {"ESC then Enter", "\x1b\r", {27, 13}},
    {"ESC NUL", b("\x1b\0x", 3), {27, 'x'}},

    /* several keys in one read, in order */
    {"mixed", "a\x1b[A\x1bOBb-+ ", {'a', 0, 72, 0, 80, 'b', '-', '+', ' '}},
    {"repeated Up", "\x1b[A\x1b[A\x1b[A", {0, 72, 0, 72, 0, 72}},

    /* plain bytes */
    {"NUL dropped", b("a\0\0b", 4), {'a', 'b'}},
    {"only NUL", b("\0", 1), {}},
    {"Enter", "\r", {13}},
    {"Backspace", "\x7f", {127}},
    {"Ctrl-D", "\x04", {4}},
    {"224 is no prefix", "\xe0H", {224, 'H'}},
    {"200 as a byte", "\xc8", {200}},
    {"UTF-8 e-acute", "\xc3\xa9", {195, 169}},
    {"255", "\xff", {255}},
};

std::vector<int> take_all(conkeys_decoder *d)
{
    std::vector<int> codes;
    for (int code; (code = conkeys_decoder_take(d)) != -1;)
        codes.push_back(code);
    return codes;
}

void feed(conkeys_decoder *d, const std::string &bytes, long long now_ms)
{
    conkeys_decoder_feed(d, reinterpret_cast<const unsigned char *>(bytes.data()),
                         (int)bytes.size(), now_ms);
}

/* Bytes fed at a time in ms; no bytes: a tick at that time. */
struct timed_step {
    const char *bytes;
    long long ms;
};

/* Feeds the bytes in pieces cut at the given points, 1 ms apart. */
std::vector<int> decode_split(const std::string &bytes, const std::vector<size_t> &cuts)
{
    conkeys_decoder d;
    conkeys_decoder_init(&d);
    size_t from = 0;
    long long now = 1000;
    for (size_t cut : cuts) {
        feed(&d, bytes.substr(from, cut - from), now++);
        from = cut;
    }
    feed(&d, bytes.substr(from), now);
    return take_all(&d);
}

} // namespace

TEST(KeyDecoder, DecodesInOneFeed)
{
    for (const decode_case &c : decode_cases)
        EXPECT_EQ(decode_split(c.bytes, {}), c.codes) << c.what;
}

TEST(KeyDecoder, DecodesWhateverWayTheBytesAreSplit)
{
    for (const decode_case &c : decode_cases) {
        std::vector<size_t> every_byte;
        for (size_t i = 1; i < c.bytes.size(); i++) {
            EXPECT_EQ(decode_split(c.bytes, {i}), c.codes) << c.what << " cut at " << i;
            every_byte.push_back(i);
        }
        EXPECT_EQ(decode_split(c.bytes, every_byte), c.codes) << c.what << " byte by byte";
    }
}

TEST(KeyDecoder, LoneEscapeWaitsThenBecomesEscape)
{
    conkeys_decoder d;
    conkeys_decoder_init(&d);
    EXPECT_EQ(conkeys_decoder_deadline(&d), -1);

    feed(&d, "\x1b", 100);
    EXPECT_EQ(conkeys_decoder_deadline(&d), 100 + CONKEYS_ESC_WAIT_MS);
    conkeys_decoder_tick(&d, 100 + CONKEYS_ESC_WAIT_MS - 1);
    EXPECT_EQ(conkeys_decoder_pending(&d), 0);

    conkeys_decoder_tick(&d, 100 + CONKEYS_ESC_WAIT_MS);
    EXPECT_EQ(take_all(&d), std::vector<int>({27}));
    EXPECT_EQ(conkeys_decoder_deadline(&d), -1);

    /* what follows the wait is plain keys, not the rest of a sequence */
    feed(&d, "[A", 200);
    EXPECT_EQ(take_all(&d), std::vector<int>({'[', 'A'}));
}

/* The wait runs from the last byte; and the console reads what arrived
 * before it ticks, so a sequence whose bytes sat unread past the wait is
 * still one key. */
TEST(KeyDecoder, SequencesAgainstTheWait)
{
    static const struct {
        const char *what;
        std::vector<timed_step> steps;
        std::vector<int> codes;
    } cases[] = {
        {"wait runs from the last byte",
         {{"\x1b", 0}, {"[", 20}, {nullptr, 40}, {"1", 45}, {nullptr, 70}, {"~", 71}},
         {0, 71}},
        {"late bytes finish a sequence before the tick",
         {{"\x1b", 0}, {"[C", 500}, {nullptr, 500}},
         {0, 77}},
    };
    for (const auto &c : cases) {
        conkeys_decoder d;
        conkeys_decoder_init(&d);
        for (const timed_step &step : c.steps) {
            if (step.bytes)
                feed(&d, step.bytes, step.ms);
            else
                conkeys_decoder_tick(&d, step.ms);
        }
        EXPECT_EQ(take_all(&d), c.codes) << c.what;
    }
}

TEST(KeyDecoder, UnfinishedSequenceAtTimeoutOrEndOfInput)
{
    static const decode_case cases[] = {
        {"ESC", "\x1b", {27}},
        {"Alt-[", "\x1b[", {27, '['}},
        {"Alt-O", "\x1bO", {27, 'O'}},
        {"key before ESC", "q\x1b", {'q', 27}},
        {"cut CSI", "\x1b[1;5", {}},
        {"cut SS3", "\x1bO5", {}},
        {"cut Linux F-key", "\x1b[[", {}},
    };
    for (const decode_case &c : cases) {
        conkeys_decoder d;
        conkeys_decoder_init(&d);
        feed(&d, c.bytes, 0);
        conkeys_decoder_tick(&d, CONKEYS_ESC_WAIT_MS);
        EXPECT_EQ(take_all(&d), c.codes) << c.what << " timed out";
        EXPECT_EQ(conkeys_decoder_deadline(&d), -1) << c.what;

        conkeys_decoder_init(&d);
        feed(&d, c.bytes, 0);
        conkeys_decoder_finish(&d);
        EXPECT_EQ(take_all(&d), c.codes) << c.what << " at end of input";
    }
}

TEST(KeyDecoder, QueueHandsOutCodesOneAtATime)
{
    conkeys_decoder d;
    conkeys_decoder_init(&d);
    EXPECT_EQ(conkeys_decoder_take(&d), -1);

    /* a whole read of Up keys, as auto-repeat can deliver */
    std::string ups;
    while (ups.size() + 3 <= CONKEYS_FEED_MAX)
        ups += "\x1b[A";
    feed(&d, ups, 0);
    int keys = (int)ups.size() / 3;
    ASSERT_EQ(conkeys_decoder_pending(&d), 2 * keys);
    for (int i = 0; i < keys; i++) {
        EXPECT_EQ(conkeys_decoder_take(&d), 0);
        EXPECT_EQ(conkeys_decoder_take(&d), 72);
    }
    EXPECT_EQ(conkeys_decoder_pending(&d), 0);
    EXPECT_EQ(conkeys_decoder_take(&d), -1);
}
