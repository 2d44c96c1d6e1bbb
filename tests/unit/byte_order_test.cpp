/*
 * Byte-order readers and writers, checked byte for byte on temporary files:
 * values on complete data, the exact results of reads past the end, and
 * the end-of-file rule of the array readers.
 */
#include "support/byte_order.h"

#include "tests/unit/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

typedef std::vector<uint8_t> bytes;

/* A temporary stream holding data, positioned at its start. */
FILE *stream_of(const bytes &data)
{
    // The stream comes from scratch_stream, which may fail; every caller checks the result for
    // nullptr before reading.
    return scratch_stream(data.data(), data.size());
}

/* Everything written to f so far. */
bytes contents(FILE *f)
{
    bytes out;
    // Flushing first makes the buffered writes reach the file before reading back. rewind then
    // moves to the start and also clears the end-of-file indicator, so the read loop sees every
    // byte written.
    fflush(f);
    rewind(f);
    // fgetc returns each byte as an unsigned char widened to int, so the cast to uint8_t loses
    // nothing. The loop leaves the stream at its end with end-of-file set, and later reads must
    // rewind again.
    for (int c; (c = fgetc(f)) != EOF;)
        out.push_back((uint8_t)c);
    return out;
}

/* Every reader seen as one signature, so that one table holds them all. */
struct reader {
    const char *name;
    // int64_t holds every result of every reader, from INT32_MIN for the signed 32-bit forms up to
    // 4294967295 for the unsigned ones. One comparison type therefore serves all tables.
    int64_t (*read)(FILE *);
};

// Stringizes the function name for failure messages and wraps the call in a captureless lambda.
// The lambda converts to the plain function pointer of reader and widens the reader's own return
// type to int64_t.
#define READER(fn)                                                                                 \
    {                                                                                              \
#fn, [](FILE * f) -> int64_t { return fn(f); }                                             \
    }

// One const reader per stream function, paired by width and byte order. The halves forms follow
// the plain forms and use the same signature.
const reader s8 = READER(read_s8), u8 = READER(read_u8);
const reader s16le = READER(read_s16_le), s16be = READER(read_s16_be);
const reader u16le = READER(read_u16_le), u16be = READER(read_u16_be);
const reader s32le = READER(read_s32_le), s32be = READER(read_s32_be);
const reader u32le = READER(read_u32_le), u32be = READER(read_u32_be);
const reader s32leh = READER(read_s32_le_halves), s32beh = READER(read_s32_be_halves);
const reader u32leh = READER(read_u32_le_halves), u32beh = READER(read_u32_be_halves);

/* The memory forms likewise. */
struct mem_reader {
    const char *name;
    int64_t (*read)(const uint8_t *);
};

#define MEM_READER(fn)                                                                             \
    {                                                                                              \
#fn, [](const uint8_t *p) -> int64_t { return fn(p); }                                     \
    }

const mem_reader u16le_mem = MEM_READER(read_u16_le_mem), u16be_mem = MEM_READER(read_u16_be_mem);
const mem_reader s16le_mem = MEM_READER(read_s16_le_mem), s16be_mem = MEM_READER(read_s16_be_mem);
const mem_reader u32le_mem = MEM_READER(read_u32_le_mem), u32be_mem = MEM_READER(read_u32_be_mem);
const mem_reader s32le_mem = MEM_READER(read_s32_le_mem), s32be_mem = MEM_READER(read_s32_be_mem);

// One unit of input bytes, the reader applied to it once, and the exact value it must return,
// widened to int64_t.
struct read_case {
    bytes data;
    reader rd;
    int64_t want;
};

// past_end tells whether the data is shorter than the reader's unit. On complete data, reading
// exactly the last byte must leave end-of-file clear; on short data the reader must have hit the
// end, so feof is set.
void check_reads(const read_case *cases, size_t n, bool past_end)
{
    for (size_t i = 0; i < n; i++) {
        const read_case &c = cases[i];
        // Each case gets a fresh stream, so no position or end-of-file state carries over between
        // cases.
        FILE *f = stream_of(c.data);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(c.rd.read(f), c.want) << c.rd.name << " on case " << i;
        /* Readers never stop early: every byte of the unit was asked for. */
        EXPECT_EQ(ftell(f), (long)c.data.size()) << c.rd.name << " on case " << i;
        EXPECT_EQ(feof(f) != 0, past_end) << c.rd.name << " on case " << i;
        fclose(f);
    }
}

/* Runs one array reader over a buffer one element larger than asked for,
 * whose extra element must survive: readers write exactly n elements. */
template <typename T, int (*READ)(T *, int, FILE *)>
int run_read_array(FILE *f, int n, std::vector<int64_t> &out)
{
    // The guard fills the whole buffer, including the extra last element. Any element the reader
    // does not write keeps 0x5a, so unwritten positions show up as a mismatch against want.
    const T guard = (T)0x5a;
    // For n of 0 or below the buffer holds only the guard element, so a reader that writes
    // anything for such counts is caught.
    std::vector<T> buf((size_t)(n > 0 ? n : 0) + 1, guard);
    int r = READ(buf.data(), n, f);
    // Copies the first max(n, 0) elements, widened to int64_t, and leaves the guard element out.
    out.assign(buf.begin(), buf.end() - 1);
    // A changed guard appends a value that no case expects, so the vector comparison in the caller
    // fails on size alone.
    if (buf.back() != guard)
        out.push_back(-999999); /* shows up as a mismatch */
    return r;
}

// Narrows each value to T before writing. Only the first n elements reach the writer, so cases can
// pass fewer than they hold; a count of 0 or -1 must write nothing at all.
template <typename T, void (*WRITE)(const T *, int, FILE *)>
void run_write_array(FILE *f, int n, const std::vector<int64_t> &in)
{
    std::vector<T> buf;
    for (int64_t v : in)
        buf.push_back((T)v);
    WRITE(buf.data(), n, f);
}

} // namespace

// Complete data, one unit each. The same byte reads differently by signedness (0x80 is -128 as s8
// and 128 as u8), and {0x34, 0x12} reads as 0x1234 little-endian and 0x3412 big-endian.
TEST(ByteOrder, ReadsCompleteData)
{
    static const read_case cases[] = {
        {{0x80}, s8, -128},
        {{0x80}, u8, 128},
        {{0x7f}, s8, 127},
        {{0xff}, s8, -1},
        {{0x34, 0x12}, u16le, 0x1234},
        {{0x34, 0x12}, u16be, 0x3412},
        {{0x34, 0x12}, s16le, 0x1234},
        {{0xff, 0xff}, s16le, -1},
        {{0xff, 0xff}, u16le, 65535},
        {{0xff, 0xff}, s16be, -1},
        {{0x00, 0x80}, s16le, -32768},
        {{0x00, 0x80}, s16be, 128},
        {{0x80, 0x00}, s16be, -32768},
        {{0x80, 0x00}, u16be, 0x8000},
        {{0xff, 0xff, 0xff, 0xff}, s32le, -1},
        {{0xff, 0xff, 0xff, 0xff}, u32le, 4294967295},
        {{0xff, 0xff, 0xff, 0xff}, s32be, -1},
        {{0xff, 0xff, 0xff, 0xff}, s32leh, -1},
        {{0xff, 0xff, 0xff, 0xff}, u32beh, 4294967295},
        {{0x78, 0x56, 0x34, 0x12}, u32le, 0x12345678},
        {{0x78, 0x56, 0x34, 0x12}, u32be, 0x78563412},
        {{0x78, 0x56, 0x34, 0x12}, u32leh, 0x12345678},
        {{0x78, 0x56, 0x34, 0x12}, u32beh, 0x78563412},
        {{0x00, 0x00, 0x00, 0x80}, s32le, INT32_MIN},
        {{0x00, 0x00, 0x00, 0x80}, s32leh, INT32_MIN},
        {{0x00, 0x00, 0x00, 0x80}, s32be, 128},
        {{0x80, 0x00, 0x00, 0x00}, s32be, INT32_MIN},
        {{0x80, 0x00, 0x00, 0x00}, s32beh, INT32_MIN},
        {{0x80, 0x00, 0x00, 0x00}, u32be, 0x80000000},
        {{0xfe, 0xff, 0xff, 0x7f}, s32le, INT32_MAX - 1},
        {{0xbe, 0x40, 0x00, 0x00}, u32le, 16574},
    };
    // Every row holds exactly one unit, so end-of-file must stay clear after each read.
    check_reads(cases, sizeof(cases) / sizeof(cases[0]), false);
}

/* The memory forms, each row read from a heap buffer of exactly the unit's
 * size (AddressSanitizer stops a byte read past it) and checked against the
 * FILE reader of the same name on the same bytes. */
TEST(ByteOrder, MemoryFormsReadWhatTheStreamReads)
{
    // Each row names the memory reader and the stream reader of the same form, so both are held to
    // one expected value.
    static const struct {
        bytes data;
        mem_reader mem;
        reader twin;
        int64_t want;
    } cases[] = {
        {{0x34, 0x12}, u16le_mem, u16le, 0x1234},
        {{0x34, 0x12}, u16be_mem, u16be, 0x3412},
        {{0xfe, 0xff}, u16le_mem, u16le, 0xfffe},
        {{0xfe, 0xff}, s16le_mem, s16le, -2},
        {{0x00, 0x80}, s16le_mem, s16le, -32768},
        {{0x80, 0x00}, u16be_mem, u16be, 0x8000},
        {{0x80, 0x00}, s16be_mem, s16be, -32768},
        {{0x7f, 0xff}, s16be_mem, s16be, 32767},
        {{0x78, 0x56, 0x34, 0x12}, u32le_mem, u32le, 0x12345678},
        {{0x78, 0x56, 0x34, 0x12}, u32be_mem, u32be, 0x78563412},
        {{0xbe, 0x40, 0x00, 0x00}, u32le_mem, u32le, 16574},
        {{0x00, 0x00, 0x00, 0x80}, u32le_mem, u32le, 0x80000000},
        {{0x00, 0x00, 0x00, 0x80}, s32le_mem, s32le, INT32_MIN},
        {{0x80, 0x00, 0x00, 0x00}, s32be_mem, s32be, INT32_MIN},
        {{0xfe, 0xff, 0xff, 0xff}, s32le_mem, s32le, -2},
        {{0xff, 0xff, 0xff, 0xfe}, s32be_mem, s32be, -2},
        {{0xff, 0xff, 0xff, 0xff}, u32be_mem, u32be, 4294967295},
        {{0xff, 0xff, 0xff, 0x7f}, s32le_mem, s32le, INT32_MAX},
    };
    for (const auto &c : cases) {
        bytes exact(c.data); /* allocated at exactly its size */
        // The memory form reads the exact-size copy; the stream twin then reads the same bytes
        // from a file.
        EXPECT_EQ(c.mem.read(exact.data()), c.want) << c.mem.name;
        FILE *f = stream_of(c.data);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(c.twin.read(f), c.want) << c.twin.name;
        fclose(f);
    }
}

/* Missing bytes read as -1 and are not masked: each sets every bit from its
 * own position to the top of its unit. */
TEST(ByteOrder, ReadsPastTheEnd)
{
    // Worked examples: {0x12} through s16le puts 0x12 low and a missing -1 high, giving 0xff12
    // unsigned and 0xff12 - 0x10000 = -238 signed. {0x12, 0x34, 0x56} through u32le places the
    // bytes at bits 0, 8 and 16, and the missing byte at bit 24 fills bits 24 to 31, giving
    // 0xff563412. Through u32beh the same bytes give the first half as 0x1234 and the missing
    // second byte fills the low half with 0xffff. Any missing byte in a plain big-endian read sits
    // low and so fills every bit.
    static const read_case cases[] = {
        {{}, u8, 255},
        {{}, s8, -1},
        {{}, u16le, 65535},
        {{}, u16be, 65535},
        {{}, s16le, -1},
        {{}, s16be, -1},
        {{}, u32le, 4294967295},
        {{}, u32be, 4294967295},
        {{}, s32le, -1},
        {{}, s32be, -1},
        {{}, u32leh, 4294967295},
        {{}, u32beh, 4294967295},
        {{}, s32leh, -1},
        {{}, s32beh, -1},
        {{0x12}, u16le, 0xff12},
        {{0x12}, s16le, -238},
        {{0x12}, u16be, 0xffff},
        {{0x12}, s16be, -1},
        {{0x12}, u32le, 0xffffff12},
        {{0x12}, s32le, -238},
        {{0x12}, u32be, 0xffffffff},
        {{0x12}, u32leh, 0xffffff12},
        {{0x12}, u32beh, 0xffffffff},
        {{0x34, 0x12}, u32le, 0xffff1234},
        {{0x34, 0x12}, u32be, 0xffffffff},
        {{0x34, 0x12}, u32leh, 0xffff1234},
        {{0x34, 0x12}, u32beh, 0x3412ffff},
        {{0x34, 0x12}, s32beh, 0x3412ffff},
        {{0x12, 0x34, 0x56}, u32le, 0xff563412},
        {{0x12, 0x34, 0x56}, u32leh, 0xff563412},
        {{0x12, 0x34, 0x56}, s32le, (int64_t)0xff563412 - 0x100000000},
        {{0x12, 0x34, 0x56}, u32be, 0xffffffff},
        {{0x12, 0x34, 0x56}, s32be, -1},
        {{0x12, 0x34, 0x56}, u32beh, 0x1234ffff},
    };
    // Every row lacks at least one byte of its unit, so end-of-file must be set afterwards.
    check_reads(cases, sizeof(cases) / sizeof(cases[0]), true);
}

TEST(ByteOrder, ReadPastTheEndStaysThere)
{
    /* Once exhausted, later reads find nothing either. */
    FILE *f = stream_of({0x01});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_u8(f), 0x01);
    // The stream is already empty after the single byte, so both bytes are missing and the result
    // has all 16 bits set.
    EXPECT_EQ(read_u16_le(f), 65535);
    // The end-of-file state persists: a further read still finds no byte.
    EXPECT_EQ(read_u8(f), 255);
    EXPECT_NE(feof(f), 0);
    fclose(f);
}

TEST(ByteOrder, WritesExactBytes)
{
    // Each writer runs once on an empty stream, and the whole stream contents are compared, so
    // extra or missing bytes fail the case.
    static const struct {
        const char *what;
        void (*write)(FILE *);
        bytes want;
    } cases[] = {
        {"write_u32_le(16574)", [](FILE *f) { write_u32_le(16574, f); }, {0xbe, 0x40, 0x00, 0x00}},
        {"write_u32_be(16574)", [](FILE *f) { write_u32_be(16574, f); }, {0x00, 0x00, 0x40, 0xbe}},
        {"write_s32_le(-2)", [](FILE *f) { write_s32_le(-2, f); }, {0xfe, 0xff, 0xff, 0xff}},
        {"write_s32_be(-2)", [](FILE *f) { write_s32_be(-2, f); }, {0xff, 0xff, 0xff, 0xfe}},
        {"write_s32_le(INT32_MIN)",
         [](FILE *f) { write_s32_le(INT32_MIN, f); },
         {0x00, 0x00, 0x00, 0x80}},
        {"write_u32_le_halves(16574)",
         [](FILE *f) { write_u32_le_halves(16574, f); },
         {0xbe, 0x40, 0x00, 0x00}},
        {"write_u32_be_halves(16574)",
         [](FILE *f) { write_u32_be_halves(16574, f); },
         {0x00, 0x00, 0x40, 0xbe}},
        {"write_s32_le_halves(-2)",
         [](FILE *f) { write_s32_le_halves(-2, f); },
         {0xfe, 0xff, 0xff, 0xff}},
        {"write_s32_be_halves(-2)",
         [](FILE *f) { write_s32_be_halves(-2, f); },
         {0xff, 0xff, 0xff, 0xfe}},
        {"write_u16_le(0x1234)", [](FILE *f) { write_u16_le(0x1234, f); }, {0x34, 0x12}},
        {"write_u16_be(0x1234)", [](FILE *f) { write_u16_be(0x1234, f); }, {0x12, 0x34}},
        {"write_u16_le of a wide value",
         [](FILE *f) {
             // Only the low 16 bits, 0x5678, reach the stream; little-endian puts 0x78 first.
             uint32_t wide = 0x12345678;
             write_u16_le(wide, f);
         },
         {0x78, 0x56}},
        {"write_u16_be of a wide value",
         [](FILE *f) {
             uint32_t wide = 0x12345678;
             write_u16_be(wide, f);
         },
         {0x56, 0x78}},
        {"write_s16_le(-2)", [](FILE *f) { write_s16_le(-2, f); }, {0xfe, 0xff}},
        {"write_s16_be(-32768)", [](FILE *f) { write_s16_be(-32768, f); }, {0x80, 0x00}},
        {"write_u8(0xab)", [](FILE *f) { write_u8(0xab, f); }, {0xab}},
        {"write_s8(-1)", [](FILE *f) { write_s8(-1, f); }, {0xff}},
        {"write_s8(-128)", [](FILE *f) { write_s8(-128, f); }, {0x80}},
        {"write_u8 of a wide value",
         [](FILE *f) {
             // Only the low byte of 0x1ff is written.
             unsigned wide = 0x1ff;
             write_u8(wide, f);
         },
         {0xff}},
    };
    for (const auto &c : cases) {
        // A fresh empty stream per case; contents flushes and rewinds before reading back.
        FILE *f = scratch_stream();
        ASSERT_NE(f, nullptr);
        c.write(f);
        EXPECT_EQ(contents(f), c.want) << c.what;
        fclose(f);
    }
}

/* On complete data the four-byte and halves forms agree in both directions,
 * and the signed forms carry the same bits as the unsigned ones. */
TEST(ByteOrder, FourByteAndHalvesFormsAgree)
{
    // The values cover zero, the signed boundary on both sides (0x7fffffff and 0x80000000), all
    // ones, and mixed byte patterns, so byte order mistakes and sign handling both show.
    static const uint32_t values[] = {0,          1,          16574,      0x7fffffff,
                                      0x80000000, 0xdeadbeef, 0xffffffff, 0x00ff00ff};
    for (uint32_t v : values) {
        FILE *a = scratch_stream(), *b = scratch_stream(), *c = scratch_stream(),
             *d = scratch_stream();
        // Four streams per value: plain and halves writers for each byte order.
        ASSERT_TRUE(a && b && c && d);
        write_u32_le(v, a);
        write_u32_le_halves(v, b);
        write_u32_be(v, c);
        write_u32_be_halves(v, d);
        bytes le = contents(a), be = contents(c);
        EXPECT_EQ(contents(b), le) << v;
        EXPECT_EQ(contents(d), be) << v;
        // Reversing the big-endian bytes must give the little-endian bytes.
        EXPECT_EQ(bytes(be.rbegin(), be.rend()), le) << v;

        /* Same bits, typed as signed. */
        int32_t sv = v <= INT32_MAX ? (int32_t)v : (int32_t)(v - 0x80000000u) + INT32_MIN;
        // big chooses which written stream to read: c holds the big-endian bytes and a the
        // little-endian ones. Each reader is checked against the unsigned value or its signed twin
        // sv.
        static const struct {
            const char *name;
            int64_t (*read)(FILE *);
            bool big;
            bool is_signed;
        } readers[] = {
            {"read_u32_le", [](FILE *f) -> int64_t { return read_u32_le(f); }, false, false},
            {"read_u32_le_halves", [](FILE *f) -> int64_t { return read_u32_le_halves(f); }, false,
             false},
            {"read_s32_le", [](FILE *f) -> int64_t { return read_s32_le(f); }, false, true},
            {"read_s32_le_halves", [](FILE *f) -> int64_t { return read_s32_le_halves(f); }, false,
             true},
            {"read_u32_be", [](FILE *f) -> int64_t { return read_u32_be(f); }, true, false},
            {"read_u32_be_halves", [](FILE *f) -> int64_t { return read_u32_be_halves(f); }, true,
             false},
            {"read_s32_be", [](FILE *f) -> int64_t { return read_s32_be(f); }, true, true},
            {"read_s32_be_halves", [](FILE *f) -> int64_t { return read_s32_be_halves(f); }, true,
             true},
        };
        for (const auto &r : readers) {
            FILE *f = r.big ? c : a;
            // The earlier contents call left the stream at its end with end-of-file set. rewind
            // returns to the start and clears the indicator, so each reader starts fresh on the
            // same four bytes.
            rewind(f);
            EXPECT_EQ(r.read(f), r.is_signed ? (int64_t)sv : (int64_t)v) << r.name << " " << v;
            // Reading exactly the four bytes present must not set end-of-file.
            EXPECT_EQ(feof(f), 0) << r.name << " " << v;
        }
        fclose(a);
        fclose(b);
        fclose(c);
        fclose(d);
    }
}

// want_result is 1 when the data held all n elements and 0 when the reader ran past the end. In
// both cases exactly n elements must be written.
TEST(ByteOrder, ArrayReaders)
{
    static const struct {
        const char *name;
        int (*read)(FILE *, int, std::vector<int64_t> &);
        bytes data;
        int n;
        std::vector<int64_t> want;
        int want_result;
    } cases[] = {
        {"read_u8_array", run_read_array<uint8_t, read_u8_array>, {1, 2, 0xff}, 3, {1, 2, 255}, 1},
        {"read_s8_array",
         run_read_array<int8_t, read_s8_array>,
         {1, 0x80, 0xff},
         3,
         {1, -128, -1},
         1},
        {"read_u16_le_array",
         run_read_array<uint16_t, read_u16_le_array>,
         {0x34, 0x12, 0xff, 0xff},
         2,
         {0x1234, 0xffff},
         1},
        {"read_u16_be_array",
         run_read_array<uint16_t, read_u16_be_array>,
         {0x34, 0x12, 0x00, 0x80},
         2,
         {0x3412, 0x0080},
         1},
        {"read_s16_le_array",
         run_read_array<int16_t, read_s16_le_array>,
         {0xff, 0xff, 0x00, 0x80},
         2,
         {-1, -32768},
         1},
        {"read_s16_be_array",
         run_read_array<int16_t, read_s16_be_array>,
         {0xff, 0xfe, 0x7f, 0xff},
         2,
         {-2, 32767},
         1},
        {"read_u32_le_array",
         run_read_array<uint32_t, read_u32_le_array>,
         {0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff},
         2,
         {0x12345678, 0xffffffff},
         1},
        {"read_u32_be_array",
         run_read_array<uint32_t, read_u32_be_array>,
         {0x78, 0x56, 0x34, 0x12, 0x80, 0, 0, 0},
         2,
         {0x78563412, 0x80000000},
         1},
        {"read_s32_le_array",
         run_read_array<int32_t, read_s32_le_array>,
         {0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0x80},
         2,
         {-2, INT32_MIN},
         1},
        {"read_s32_be_array",
         run_read_array<int32_t, read_s32_be_array>,
         {0xff, 0xff, 0xff, 0xfe, 0, 0, 0x40, 0xbe},
         2,
         {-2, 16574},
         1},
        /* Never stops early: the missing element reads as 0xFF. */
        {"read_u8_array short",
         run_read_array<uint8_t, read_u8_array>,
         {0x11, 0x22},
         3,
         {0x11, 0x22, 0xff},
         0},
        /* Consuming exactly the last byte does not set end of file. */
        {"read_u8_array exact",
         run_read_array<uint8_t, read_u8_array>,
         {0x11, 0x22},
         2,
         {0x11, 0x22},
         1},
        {"read_u8_array count 0", run_read_array<uint8_t, read_u8_array>, {0x11}, 0, {}, 1},
        {"read_u8_array count -1", run_read_array<uint8_t, read_u8_array>, {0x11}, -1, {}, 1},
        {"read_s16_le_array short",
         run_read_array<int16_t, read_s16_le_array>,
         {0x12},
         1,
         {-238},
         0},
        /* The 32-bit arrays read through the halves: three bytes left keep
         * the first big-endian half, where a four-byte read gives all ones. */
        {"read_u32_be_array short",
         run_read_array<uint32_t, read_u32_be_array>,
         {0x12, 0x34, 0x56},
         1,
         {0x1234ffff},
         0},
        {"read_s32_be_array short",
         run_read_array<int32_t, read_s32_be_array>,
         {0x12, 0x34, 0x56},
         1,
         {0x1234ffff},
         0},
        {"read_u32_le_array short",
         run_read_array<uint32_t, read_u32_le_array>,
         {0x12, 0x34},
         1,
         {0xffff3412},
         0},
    };
    // Each case reads from a fresh stream built from its own data.
    for (const auto &c : cases) {
        FILE *f = stream_of(c.data);
        ASSERT_NE(f, nullptr);
        std::vector<int64_t> got;
        EXPECT_EQ(c.read(f, c.n, got), c.want_result) << c.name;
        EXPECT_EQ(got, c.want) << c.name;
        // With n above 0 every case reads all its data, including the short cases, which run into
        // the end. With n of 0 or below nothing is read and the position stays at 0.
        long consumed = c.n > 0 ? (long)c.data.size() : 0;
        EXPECT_EQ(ftell(f), consumed) << c.name;
        fclose(f);
    }
}

TEST(ByteOrder, ArrayReaderOnStreamAlreadyAtEnd)
{
    /* The end-of-file indicator is tested, not the data: a count of 0 on a
     * stream that already hit its end still gives 0. */
    FILE *f = stream_of({0x11});
    ASSERT_NE(f, nullptr);
    // One byte for a two-byte read runs past the end and sets end-of-file. The value read does not
    // matter here.
    read_u16_le(f);
    ASSERT_NE(feof(f), 0);
    uint8_t buf[1] = {0x5a};
    // Even with nothing to read, the result reflects the end-of-file indicator already set, and
    // the guard byte must stay untouched.
    EXPECT_EQ(read_u8_array(buf, 0, f), 0);
    EXPECT_EQ(buf[0], 0x5a);
    fclose(f);
}

// Each case writes its first n values with the array writer for one type and byte order.
TEST(ByteOrder, ArrayWriters)
{
    static const struct {
        const char *name;
        void (*write)(FILE *, int, const std::vector<int64_t> &);
        std::vector<int64_t> values;
        int n;
        bytes want;
    } cases[] = {
        {"write_u8_array", run_write_array<uint8_t, write_u8_array>, {1, 0xff}, 2, {0x01, 0xff}},
        {"write_s8_array", run_write_array<int8_t, write_s8_array>, {-1, -128}, 2, {0xff, 0x80}},
        {"write_u16_le_array",
         run_write_array<uint16_t, write_u16_le_array>,
         {0x1234, 0xabcd},
         2,
         {0x34, 0x12, 0xcd, 0xab}},
        {"write_u16_be_array",
         run_write_array<uint16_t, write_u16_be_array>,
         {0x1234, 0xabcd},
         2,
         {0x12, 0x34, 0xab, 0xcd}},
        {"write_s16_le_array", run_write_array<int16_t, write_s16_le_array>, {-2}, 1, {0xfe, 0xff}},
        {"write_s16_be_array", run_write_array<int16_t, write_s16_be_array>, {-2}, 1, {0xff, 0xfe}},
        {"write_u32_le_array",
         run_write_array<uint32_t, write_u32_le_array>,
         {16574, 0x12345678},
         2,
         {0xbe, 0x40, 0, 0, 0x78, 0x56, 0x34, 0x12}},
        {"write_u32_be_array",
         run_write_array<uint32_t, write_u32_be_array>,
         {16574, 0x12345678},
         2,
         {0, 0, 0x40, 0xbe, 0x12, 0x34, 0x56, 0x78}},
        {"write_s32_le_array",
         run_write_array<int32_t, write_s32_le_array>,
         {-2, INT32_MIN},
         2,
         {0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0x80}},
        {"write_s32_be_array",
         run_write_array<int32_t, write_s32_be_array>,
         {-2, INT32_MIN},
         2,
         {0xff, 0xff, 0xff, 0xfe, 0x80, 0, 0, 0}},
        {"write_u8_array count 1 of 2",
         run_write_array<uint8_t, write_u8_array>,
         {7, 8},
         1,
         {0x07}},
        {"write_u8_array count 0", run_write_array<uint8_t, write_u8_array>, {7}, 0, {}},
        {"write_u32_le_array count -1", run_write_array<uint32_t, write_u32_le_array>, {7}, -1, {}},
    };
    for (const auto &c : cases) {
        FILE *f = scratch_stream();
        ASSERT_NE(f, nullptr);
        // n may be below the number of values: only the first n are written, and a count of 0 or
        // -1 must write nothing.
        c.write(f, c.n, c.values);
        // The whole stream is compared, so bytes beyond the first n elements would fail the case.
        EXPECT_EQ(contents(f), c.want) << c.name;
        fclose(f);
    }
}
