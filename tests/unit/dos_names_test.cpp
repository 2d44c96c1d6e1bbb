/*
 * File-name rules: final component, extension, ASCII lower case, file test,
 * and DOS drives mapped to folders of the data directory.
 */
#include "platform/dos_names.h"

#include "tests/unit/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* Sets or (value null) unsets an environment variable for one scope, and
 * puts back what was there. */
struct scoped_env {
    // name and old are kept as copies because setenv and unsetenv may invalidate the pointer
    // getenv returned. had tells an unset variable apart from one set to the empty string.
    std::string name, old;
    bool had;
    scoped_env(const char *n, const char *value) : name(n)
    {
        const char *v = getenv(n);
        had = v != nullptr;
        old = had ? v : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    // Puts the variable back on scope exit, so a failing assertion cannot leave the environment
    // changed for later tests.
    ~scoped_env()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// The result of dosname_host_path belongs to the caller and is released with free. A null result
// becomes "(null)", so a failed conversion shows up as a mismatch instead of a crash.
std::string host_path(const char *dos)
{
    char *p = dosname_host_path(dos);
    std::string s = p ? p : "(null)";
    free(p);
    return s;
}

} // namespace

// The final component starts after the last slash, backslash or drive colon. The extension runs
// from its last dot, but dots at the start of the name do not count, so ".mod" and "..mod" have
// none.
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

// Only A to Z change. The neighbours '@', '[', '`' and '{' and the bytes above 127 stay as they
// are.
TEST(DosNames, LowerChangesOnlyAsciiLetters)
{
    char s[] = "SONG.Xm@[`{\xC4\xD6";
    dosname_lower(s);
    EXPECT_STREQ(s, "song.xm@[`{\xC4\xD6");
}

// Only regular files count, reached directly or through a symlink, and only when the name has no
// leading dot. '*' and '?' are plain characters, not wildcards, so "star*.mid" exists but "s*.mid"
// does not.
TEST(DosNames, FileExistsOnlyForPlainVisibleFiles)
{
    temp_dir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string &d = scratch.path;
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
        {"song.mid", 1},     {"link.mid", 1},    {"star*.mid", 1},  {"s*.mid", 0},
        {"song.mi?", 0},     {".hidden.mid", 0}, {"folder.mid", 0}, {"fifo.mid", 0},
        {"dangling.mid", 0}, {"missing.mid", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dosname_file_exists((d + "/" + c.name).c_str()), c.exists) << c.name;
    // /dev/null exists but is a character device, so it is not a plain file.
    EXPECT_EQ(dosname_file_exists("/dev/null"), 0);
    EXPECT_EQ(dosname_file_exists(""), 0);
}

// XDG_DATA_HOME is unset, so the data directory comes from HOME. The drive letter becomes drive_
// plus the lower-case letter, backslashes become slashes, each component is lower-cased, and a
// trailing separator is kept.
TEST(DosNames, HostPathOfDrives)
{
    scoped_env xdg("XDG_DATA_HOME", nullptr);
    scoped_env home("HOME", "/Home/User");
    static const struct {
        const char *dos, *host;
    } cases[] = {
        {"c:\\tovik\\contrib\\yusk\\data\\",
         "/Home/User/.local/share/quib/drive_c/tovik/contrib/yusk/data/"},
        {"C:\\TOVIK\\Data\\Song0.WAV", "/Home/User/.local/share/quib/drive_c/tovik/data/song0.wav"},
        {"c:/mixed\\seps/", "/Home/User/.local/share/quib/drive_c/mixed/seps/"},
        {"c:tovik\\a.wav", "/Home/User/.local/share/quib/drive_c/tovik/a.wav"},
        {"c:", "/Home/User/.local/share/quib/drive_c/"},
        {"D:\\games\\x.mod", "/Home/User/.local/share/quib/drive_d/games/x.mod"},
        /* No drive: a rooted name is on C:, any other stays relative. */
        {"\\songs\\a.mod", "/Home/User/.local/share/quib/drive_c/songs/a.mod"},
        {"music\\A.MOD", "music/a.mod"},
        {"", ""},
        {"1:\\x", "1:/x"}, /* a digit is no drive letter */
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_path(c.dos), c.host) << c.dos;
}

TEST(DosNames, HostPathFollowsXdgDataHome)
{
    // The passwd entry supplies the expected root for the cases where HOME is unset or empty.
    const struct passwd *pw = getpwuid(getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    std::string passwd_home = pw->pw_dir;
    // A named null lets unset values sit in the table beside strings.
    static const char *const unset = nullptr;
    const struct {
        const char *xdg, *home;
        std::string root;
    } cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/quib"},
        {"/data/xdg/", "/home/u", "/data/xdg/quib"},
        {"/", "/home/u", "/quib"},
        /* Empty and relative values are ignored, as the XDG rules say. */
        {"", "/home/u", "/home/u/.local/share/quib"},
        {"rel/xdg", "/home/u", "/home/u/.local/share/quib"},
        {unset, "/home/u/", "/home/u/.local/share/quib"},
        /* Without HOME, the user's passwd entry. */
        {unset, unset, passwd_home + "/.local/share/quib"},
        {unset, "", passwd_home + "/.local/share/quib"},
        {"/data/xdg", unset, "/data/xdg/quib"},
    };
    // A trailing slash on either variable adds no second slash. Both scoped_env objects restore
    // the variables at the end of each pass, so no case carries over into the next.
    for (const auto &c : cases) {
        scoped_env xdg("XDG_DATA_HOME", c.xdg);
        scoped_env home("HOME", c.home);
        EXPECT_EQ(host_path("c:\\tovik\\"), c.root + "/drive_c/tovik/")
            << "XDG_DATA_HOME " << (c.xdg ? c.xdg : "unset") << ", HOME "
            << (c.home ? c.home : "unset");
    }
}
