/*
 * Format dispatch: which path plays which file name.
 */
#include "player/dispatch.h"
#include "player/play_paths.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Dispatch, ExtensionTable)
{
    static const struct {
        const char *name;
        play_path path;
    } cases[] = {
        {"song.mid", quib_midi},
        {"SONG.MID", quib_midi},
        {"song.Mid", quib_midi},
        {"song.midi", nullptr},
        {"song.mod", quib_mod},
        {"archive.tar.mod", quib_mod},
        {"song.s3m", quib_mod},
        {"SONG.S3M", quib_mod},
        {"SONG.XM", quib_mod},
        {"song.XMM", nullptr},
        {"song.x", nullptr},
        {"song.voc", quib_sample},
        {"song.WAV", quib_sample},
        {"c:\\music.dir\\song", nullptr},
        {".mod", nullptr},
        {"..mod", nullptr},
        {"dir.mod/song", nullptr},
        {"song", nullptr},
        {"song.", nullptr},
        {"song.mod.gz", nullptr},
        {"song.mod-and-a-very-long-tail", nullptr},
        {"song.\xC4MOD", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(find_play_path(c.name), c.path) << c.name;
}

// A writable array rather than a literal lets the test confirm that matching an upper-case DOS
// name leaves the caller's string as it was.
TEST(Dispatch, FileNameLeftUnchanged)
{
    char name[] = "DIR\\SONG.MID";
    EXPECT_EQ(find_play_path(name), quib_midi);
    EXPECT_STREQ(name, "DIR\\SONG.MID");
}
