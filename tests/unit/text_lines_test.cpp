/*
 * Text lines: fix_path on paths, get_line and find_word on temporary files
 * written by each case.
 */
#include "support/text_lines.h"

#include "tests/unit/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

/* A temporary file holding bytes, read from its start. */
FILE *file_of(const std::string &bytes)
{
    // Null when the scratch file can't be made, so every caller asserts on the stream before
    // reading it.
    return scratch_stream(bytes.data(), bytes.size());
}

std::string rep(char c, size_t n)
{
    return std::string(n, c);
}

} // namespace

// The rows agree with fix_path working in place, lowering only the bytes A to Z and turning each
// '/' into a backslash, with every other byte kept.
TEST(TextLinesFixPath, Table)
{
    static const struct {
        const char *path;
        const char *want;
    } cases[] = {
        {"A/B\\c.TXT", "a\\b\\c.txt"},
        {"", ""},
        {"C:/DOS/X.BAT", "c:\\dos\\x.bat"},
        {"//", "\\\\"},
        {"@[`{/Zz", "@[`{\\zz"},                     /* the neighbours of A..Z stay */
        {"\xC4\xD6/\xC8.MID", "\xC4\xD6\\\xC8.mid"}, /* bytes >= 128 stay */
    };
    for (const auto &c : cases) {
        std::string path = c.path;
        std::vector<char> buf(path.begin(), path.end());
        buf.push_back('\0');
        // A byte past the terminator shows whether fix_path wrote beyond the string, as it would
        // if it ran on past an empty path's zero.
        buf.push_back('X'); /* beyond the end: must not be touched */
        fix_path(buf.data());
        EXPECT_STREQ(buf.data(), c.want) << c.path;
        EXPECT_EQ(buf.back(), 'X') << c.path;
    }
}

// The rows agree with reading at most 255 bytes plus a terminator into the 256-byte buffer, then
// dropping the string's last byte, line feed or not: a final "two" loses its "o", and a 555-byte
// line gives 254 x with its Y dropped, then 254 of the z, then the last 45. A zero byte shortens
// the string first, so "ab", zero, "cd" leaves "a".
TEST(TextLinesGetLine, Table)
{
    static const struct {
        const char *name;
        std::string bytes;
        std::vector<std::string> lines; /* then null */
    } cases[] = {
        {"no final line feed", "one\ntwo", {"one", "tw"}},
        {"empty file", "", {}},
        {"empty lines", "\n\n", {"", ""}},
        {"CRLF keeps CR", "dos\r\nline\r\n", {"dos\r", "line\r"}},
        {"lone CR is no line end", "a\rb\n", {"a\rb"}},
        {"255 bytes then LF", rep('x', 255) + "\n", {rep('x', 254), ""}},
        {"254 bytes then LF", rep('x', 254) + "\nz\n", {rep('x', 254), "z"}},
        {"long line: its 255th byte is lost",
         rep('x', 254) + "Y" + rep('z', 300) + "\n",
         {rep('x', 254), rep('z', 254), rep('z', 45)}},
        {"zero byte first", std::string("\0abc\nnext\n", 10), {"", "next"}},
        {"zero byte inside: the string ends there", std::string("ab\0cd\n", 6), {"a"}},
        {"bytes >= 128", "\xC4\xD6\xFF\n", {"\xC4\xD6\xFF"}},
    };
    for (const auto &c : cases) {
        FILE *f = file_of(c.bytes);
        ASSERT_TRUE(f) << c.name;
        char line[TEXT_LINE_SIZE + 1];
        line[TEXT_LINE_SIZE] = 'G'; /* guard: the buffer is 256 bytes */
        for (size_t i = 0; i < c.lines.size(); i++) {
            ASSERT_EQ(get_line(f, line), line) << c.name << " line " << i;
            EXPECT_EQ(std::string(line), c.lines[i]) << c.name << " line " << i;
        }
        // At end of input get_line must give null, and keep giving it on a second call.
        EXPECT_EQ(get_line(f, line), nullptr) << c.name;
        EXPECT_EQ(get_line(f, line), nullptr) << c.name << " (again)";
        EXPECT_EQ(line[TEXT_LINE_SIZE], 'G') << c.name;
        fclose(f);
    }
}

// With a zero byte first the string is empty, nothing is dropped, and the buffer still holds all
// five bytes read.
TEST(TextLinesGetLine, ZeroByteFirstRemovesNothing)
{
    FILE *f = file_of(std::string("\0abc\n", 5));
    ASSERT_TRUE(f);
    char line[TEXT_LINE_SIZE];
    ASSERT_EQ(get_line(f, line), line);
    EXPECT_EQ(std::string(line, 5), std::string("\0abc\n", 5));
    fclose(f);
}

/* Where find_word leaves the stream: an offset, or -1 for the end (then
 * the end-of-file indicator is set too). */
TEST(TextLinesFindWord, Table)
{
    // A match leaves the stream just after the key's last byte, or with skip_rest just after the
    // line feed ending that line. The long word is read whole, so its tail "key" is no match and
    // the real key ends at 258 + 1 + 3 = 262; a skipped remainder is read at most 255 bytes, so
    // "key " then 300 bytes stops at 3 + 255 = 258.
    const std::string long_word = rep('x', 255) + "key"; /* 258 bytes */
    const std::string long_key = rep('k', 300);
    const struct {
        const char *name;
        std::string bytes;
        std::string key;
        int skip_rest;
        long want;
    } cases[] = {
        {"middle word", "alpha beta gamma\nnext\n", "beta", 0, 10},
        {"middle word, skip rest", "alpha beta gamma\nnext\n", "beta", 1, 17},
        {"first of two", "key a key b", "key", 0, 3},
        {"key ends its line, skip rest", "a key\nnext\n", "key", 1, 6},
        {"key as last word", "one two", "two", 0, -1},
        {"key as last word, skip rest", "one two", "two", 1, -1},
        {"absent", "one two\n", "three", 0, -1},
        {"absent, skip rest", "one two\n", "three", 1, -1},
        {"empty file", "", "key", 1, -1},
        {"all six white space bytes", " \t\n\v\f\rkey\rw", "key", 0, 9},
        {"key part of a longer word", "abc ab x", "ab", 0, 6},
        {"key the tail of a word", "xab ab z", "ab", 0, 6},
        {"word part of the key", "ab abc z", "abc", 0, 6},
        {"only partial words", "abc xab abcd", "ab", 0, -1},
        {"case matters", "Beta BETA beta z", "beta", 0, 14},
        {"empty key", "a b c", "", 0, -1},
        {"key with white space", "a b c", "a b", 0, -1},
        {"key with a line feed", "a\nb", "a\nb", 0, -1},
        {"bytes >= 128", std::string("\xC4") + "x \xC4 z", "\xC4", 0, 4},
        /* A long word is never cut: its tail "key" is not a word. */
        {"tail of a long word", long_word + " key rest\n", "key", 0, 262},
        {"long key equal to a long word", "a " + long_key + " b", long_key, 0, 302},
        {"long key unequal in its last byte", "a " + rep('k', 299) + "j b", long_key, 0, -1},
        {"255-byte key, 256-byte word", rep('x', 256), rep('x', 255), 0, -1},
        {"255-byte key, 255-byte word", rep('x', 255) + " y", rep('x', 255), 0, 255},
        /* The rest of the line beyond 255 bytes stays to be read. */
        {"skip rest: long remainder", "key " + rep('r', 300) + "\nnext\n", "key", 1, 258},
        {"skip rest: whole 255-byte remainder", "key " + rep('r', 253) + "\nnext\n", "key", 1, 258},
        /* A zero byte ends a word's text, as strcmp sees it. */
        {"zero byte after the key", std::string("ab\0cd ab", 8), "ab", 0, 5},
        {"zero byte first, empty key", std::string("\0ab x", 5), "", 0, -1},
    };
    for (const auto &c : cases) {
        FILE *f = file_of(c.bytes);
        ASSERT_TRUE(f) << c.name;
        find_word(f, c.key.c_str(), c.skip_rest);
        if (c.want < 0) {
            EXPECT_EQ(ftell(f), (long)c.bytes.size()) << c.name;
            EXPECT_TRUE(feof(f)) << c.name;
        } else {
            EXPECT_EQ(ftell(f), c.want) << c.name;
        }
        fclose(f);
    }
}

// The first search stops right after "key", so get_line returns " one"; the second, with
// skip_rest, finds the key opening the next line and skips the rest of it; the third consumes
// "four" and its line, leaving nothing to read.
TEST(TextLinesFindWord, SearchesGoOnFromWhereTheLastStopped)
{
    FILE *f = file_of("key one\nkey two\nthree key\nfour\n");
    ASSERT_TRUE(f);
    char line[TEXT_LINE_SIZE];

    find_word(f, "key", 0);
    ASSERT_EQ(get_line(f, line), line);
    EXPECT_STREQ(line, " one");

    find_word(f, "key", 1);
    ASSERT_EQ(get_line(f, line), line);
    EXPECT_STREQ(line, "three key");

    find_word(f, "four", 1);
    EXPECT_EQ(get_line(f, line), nullptr);
    fclose(f);
}
