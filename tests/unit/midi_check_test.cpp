/*
 * The MIDI check's rules, one small file each, built here byte by byte:
 * what Allegro's loader, patch scan and player can take, and each fault
 * that they would loop on, divide by zero on, or read past a track or a
 * table for.
 */
#include "player/midi_check.h"

#include "tests/unit/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

bytes operator+(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes text(const char *s)
{
    return bytes(s, s + strlen(s));
}

bytes cut(const bytes &b, size_t n)
{
    return bytes(b.begin(), b.begin() + n);
}

bytes with_byte(bytes b, size_t at, unsigned char v)
{
    b[at] = v;
    return b;
}

bytes be(uint32_t v, int n)
{
    bytes b;
    for (int i = n - 1; i >= 0; i--)
        b.push_back((unsigned char)(v >> (8 * i)));
    return b;
}

bytes le32(uint32_t v)
{
    return {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
            (unsigned char)(v >> 24)};
}

/* The header chunk; its stated length is 6 unless given. */
bytes mthd(unsigned format, unsigned tracks, unsigned division, uint32_t length = 6)
{
    return text("MThd") + be(length, 4) + be(format, 2) + be(tracks, 2) + be(division, 2);
}

/* A track chunk around events (delta times included). */
bytes mtrk(const bytes &events)
{
    return text("MTrk") + be((uint32_t)events.size(), 4) + events;
}

/* A format 0 file of one track, 96 ticks a quarter note. */
bytes song(const bytes &events)
{
    return mthd(0, 1, 96) + mtrk(events);
}

/* midi wrapped as RIFF RMID, after the chunks before_form. */
bytes rmid(const bytes &before_form, const bytes &midi)
{
    bytes form = before_form + text("RMID") + text("data") + le32((uint32_t)midi.size()) + midi;
    return text("RIFF") + le32((uint32_t)form.size()) + form;
}

const bytes END = {0x00, 0xFF, 0x2F, 0x00};

/* A quarter note: middle C on channel 1, off 96 ticks later. */
const bytes NOTE = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00};

const bytes TUNE = NOTE + END;

bytes tracks(unsigned n)
{
    bytes all = mthd(1, n, 96);
    for (unsigned i = 0; i < n; i++)
        all = all + mtrk(TUNE);
    return all;
}

} // namespace

TEST(MidiCheck, Rules)
{
    const struct {
        const char *what;
        bytes file;
        int safe;
    } cases[] = {
        /* What plays. */
        {"one note", song(TUNE), 1},
        {"running status", song(bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00} + END), 1},
        {"sysex, text, tempo, song position and select",
         song(bytes{0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xFF, 0x01, 0x03, 'a',  'b',  'c',  0x00,
                    0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x01} +
              TUNE),
         1},
        {"program change and drum note",
         song(bytes{0x00, 0xC0, 0x05, 0x00, 0x99, 0x23, 0x40} + TUNE), 1},
        {"header length other than 6 (ignored)", mthd(0, 1, 96, 99) + mtrk(TUNE), 1},
        {"format 1, two tracks", tracks(2), 1},
        {"32 tracks", tracks(32), 1},
        {"RIFF RMID", rmid({}, song(TUNE)), 1},
        {"RIFF with a chunk before RMID", rmid(text("LIST") + le32(4) + text("abcd"), song(TUNE)),
         1},
        {"a longer track than the file's first", mthd(1, 2, 96) + mtrk(END) + mtrk(TUNE), 1},

        /* Headers. */
        {"empty", {}, 0},
        {"header cut short", cut(song(TUNE), 13), 0},
        {"no MThd", with_byte(song(TUNE), 3, 'x'), 0},
        {"format 2", mthd(2, 1, 96) + mtrk(TUNE), 0},
        {"no tracks", mthd(0, 0, 96), 0},
        {"33 tracks", tracks(33), 0},
        {"division 0", mthd(0, 1, 0) + mtrk(TUNE), 0},

        /* Track chunks. */
        {"fewer tracks than the header says", mthd(1, 2, 96) + mtrk(TUNE), 0},
        {"track not MTrk", mthd(0, 1, 96) + text("MTrx") + be(12, 4) + TUNE, 0},
        {"track longer than the file", mthd(0, 1, 96) + text("MTrk") + be(13, 4) + TUNE, 0},
        {"no end of track", song(NOTE), 0},
        {"end of track without its length", song(NOTE + bytes{0x00, 0xFF, 0x2F}), 0},
        {"song of no length", song(END), 0},
        {"delta of five bytes", song(bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F} + TUNE), 0},
        {"sysex longer than the track", song(bytes{0x00, 0xF0, 0x20, 0x01} + END), 0},
        {"meta longer than the track", song(bytes{0x00, 0xFF, 0x01, 0x20, 0x01} + END), 0},

        /* Values past Allegro's 128-entry tables. */
        {"note above 127", song(bytes{0x00, 0x90, 0x3C, 0x80} + TUNE), 0},
        {"program above 127", song(bytes{0x00, 0xC0, 0x85} + TUNE), 0},
        /* The patch scan reads on past the end of track. */
        {"drum note after the end", song(TUNE + bytes{0x00, 0x99, 0x23, 0x40}), 1},
        {"drum note above 127 after the end", song(TUNE + bytes{0x00, 0x99, 0x85, 0x40}), 0},
        {"program change cut short after the end", song(TUNE + bytes{0xC0}), 0},
        {"program above 127 after the end", song(TUNE + bytes{0x00, 0xC0, 0x85}), 0},

        /* RIFF wrappers. */
        {"RIFF and nothing else", text("RIFF"), 0},
        {"RIFF cut before its form", text("RIFF") + le32(4), 0},
        {"RIFF chunk stepping back",
         text("RIFF") + le32(100) + text("LIST") + le32(0xFFFFFFF8u) + song(TUNE), 0},
        {"RIFF chunk past the end", text("RIFF") + le32(100) + text("LIST") + le32(1000), 0},
        {"RMID without its data chunk", text("RIFF") + le32(8) + text("RMID") + text("da"), 0},
        {"RMID holding no MIDI", rmid({}, text("MThd")), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(midi_bytes_safe(c.file.data(), c.file.size()), c.safe) << c.what;
    EXPECT_EQ(midi_bytes_safe(nullptr, 0), 0);
}

/* The file form reads the whole file, and says no to what it cannot read. */
TEST(MidiCheck, Files)
{
    temp_file tune(".mid", song(TUNE));
    temp_file endless(".mid", song(END));
    temp_file empty(".mid");
    temp_dir folder;
    EXPECT_EQ(midi_file_safe(tune.path), 1);
    EXPECT_EQ(midi_file_safe(endless.path), 0);
    EXPECT_EQ(midi_file_safe(empty.path), 0);
    EXPECT_EQ(midi_file_safe(folder.path.c_str()), 0);
    EXPECT_EQ(midi_file_safe((folder / "missing.mid").c_str()), 0);
}
