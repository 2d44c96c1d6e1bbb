/*
 * File-name rules: final component, extension, ASCII lower case, file test.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(DosNames, FinalComponentAndExtension)
{
    static const struct {
        const char *path, *final, *ext;
    } cases[] = {
        {"song.mid", "song.mid", ".mid"},
        {"song.midi", "song.midi", ".midi"},
        {"archive.tar.mod", "archive.tar.mod", ".mod"},
        {"a.b.mod", "a.b.mod", ".mod"},
        {"c:\\music.dir\\song", "song", ""},
        {"c:song.xm", "song.xm", ".xm"},
        {"dir.d/sub\\x.S3M", "x.S3M", ".S3M"},
        {".mod", ".mod", ""},
        {"..mod", "..mod", ""},
        {"dir/.hidden.mid", ".hidden.mid", ".mid"},
        {"song.", "song.", "."},
        {"noext", "noext", ""},
        {"dir/", "", ""},
        {"", "", ""},
        {"1:x.mod", "1:x.mod", ".mod"}, /* a digit is no drive letter */
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(dosname_final(c.path), c.final) << c.path;
        EXPECT_STREQ(dosname_extension(c.path), c.ext) << c.path;
    }
}

TEST(DosNames, LowerChangesOnlyAsciiLetters)
{
    char s[] = "SONG.Xm@[`{\xC4\xD6";
    dosname_lower(s);
    EXPECT_STREQ(s, "song.xm@[`{\xC4\xD6");
}

TEST(DosNames, FileExistsOnlyForPlainVisibleFiles)
{
    char dir[] = "/tmp/quib_dosnames_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string d = dir;
    std::ofstream(d + "/song.mid") << "x";
    std::ofstream(d + "/.hidden.mid") << "x";
    std::ofstream(d + "/star*.mid") << "x";
    mkdir((d + "/folder.mid").c_str(), 0755);
    mkfifo((d + "/fifo.mid").c_str(), 0644);
    symlink((d + "/song.mid").c_str(), (d + "/link.mid").c_str());
    symlink((d + "/gone.mid").c_str(), (d + "/dangling.mid").c_str());

    static const struct {
        const char *name;
        int exists;
    } cases[] = {
        {"song.mid", 1},     {"link.mid", 1},   {"star*.mid", 1},
        {"s*.mid", 0},       {"song.mi?", 0},   {".hidden.mid", 0},
        {"folder.mid", 0},   {"fifo.mid", 0},   {"dangling.mid", 0},
        {"missing.mid", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dosname_file_exists((d + "/" + c.name).c_str()), c.exists) << c.name;
    EXPECT_EQ(dosname_file_exists("/dev/null"), 0);
    EXPECT_EQ(dosname_file_exists(""), 0);

    std::string cmd = "rm -rf '" + d + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}
