/*
 * The extractor's table of names, run in a child process (Allegro's state
 * is global) on modules the fixture writer makes: each entry holds the
 * full file name that was written, skipped samples stay "", and a second
 * extraction clears the first one's names (the sanitizer build fails the
 * child on any name it leaks).
 */
#include "extract/extract_samples.h"

#include "platform/terminal_system.h"
#include "tests/unit/death_report.h"
#include "tests/unit/test_support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* One line per entry that is not "": its number and name ("(null)" for a
 * null entry), then "--". */
void print_table(void)
{
    for (int n = 0; n < EXTRACTED_NAMES; n++) {
        if (!extracted_names[n])
            fprintf(stderr, "%d (null)\n", n);
        else if (extracted_names[n][0])
            fprintf(stderr, "%d %s\n", n, extracted_names[n]);
    }
    fprintf(stderr, "--\n");
}

void extract(const std::string &module)
{
    char *argv[] = {(char *)"quib", (char *)module.c_str(), (char *)"-extract", nullptr};
    extract_samples(argv);
}

} // namespace

TEST(ExtractSamplesDeathTest, TableHoldsTheNamesWritten)
{
    temp_dir work;
    ASSERT_TRUE(write_module_fixtures(work / "fx"));
    std::string out = work / "xdg/quib/drive_c/tovik/contrib/yusk/data/";
    ASSERT_EQ(std::system(("mkdir -p '" + out + "'").c_str()), 0);

    /* Three tables: after mod31.mod (sample 1 empty), after inst.xm, after
     * clearing; each name in the output directory. */
    std::string expected;
    for (std::string line : {"0 mod310.wav", "2 mod312.wav", "30 mod3130.wav", "--", "0 inst0.wav",
                             "1 inst1.wav", "2 inst2.wav", "--", "--"}) {
        size_t blank = line.find(' ');
        if (blank != std::string::npos)
            line.insert(blank + 1, out);
        expected += line + "\n";
    }
    EXPECT_EXIT(
        {
            setenv("XDG_DATA_HOME", (work / "xdg").c_str(), 1);
            termsys_install(1);
            extract(work / "fx/mod31.mod");
            print_table();
            /* The program extracts once a run; Allegro leaks its driver
             * lists when initialised twice without an exit between. */
            allegro_exit();
            extract(work / "fx/inst.xm");
            print_table();
            clear_extracted_names();
            print_table();
            exit(0);
        },
        ::testing::ExitedWithCode(0), exactly(expected));

    struct stat st;
    for (const char *name : {"mod310.wav", "mod312.wav", "mod3130.wav", "inst2.wav"})
        EXPECT_EQ(stat((out + name).c_str(), &st), 0) << name;
    EXPECT_NE(stat((out + "mod311.wav").c_str(), &st), 0);
}
