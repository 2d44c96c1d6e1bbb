/*
 * The WAV writer: header bytes for each sample layout, the data converted
 * from Allegro's unsigned form, files replaced, and the reports for a file
 * that cannot be created and for writes that fail (full device, file size
 * limit), each matched whole in a child process.
 */
#include "extract/write_wav.h"

#include "platform/file_output.h"
#include "tests/unit/death_report.h"
#include "tests/unit/test_support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

/* A SAMPLE over data, which the caller keeps. */
SAMPLE sample_of(int bits, int stereo, unsigned long len, void *data, int freq = 44100)
{
    SAMPLE s;
    memset(&s, 0, sizeof(s));
    s.bits = bits;
    s.stereo = stereo;
    s.freq = freq;
    s.priority = 128;
    s.len = len;
    s.loop_end = len;
    s.data = data;
    return s;
}

bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bytes to_bytes(const char *text, size_t n)
{
    return bytes(text, text + n);
}

/* A regex for write_wav's report: the condition, the file, the reason. */
std::string report(const char *condition, const std::string &filename, const char *reason)
{
    return exactly(std::string("error:\n(write_wav) ") + condition + "\nfilename : " + filename +
                   "\nstrerror(errno) : " + reason + "\n");
}

/* In a child: files may grow to size bytes, and a write past that fails
 * with EFBIG as the extractor arranges. */
void limit_file_size(rlim_t size)
{
    struct rlimit limit = {size, size};
    setrlimit(RLIMIT_FSIZE, &limit);
    fileout_size_limit_as_error();
}

} // namespace

TEST(WriteWav, HeaderForEachLayout)
{
    /* The 44-byte header of a sample of 1000 frames. */
    static const struct {
        int bits, stereo;
        const char *header;
    } cases[] = {
        {8, 0,
         "RIFF\x0c\x04\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\xbe\x40\0\0\xbe\x40\0\0\x01\0\x08\0"
         "data\xe8\x03\0\0"},
        {16, 0,
         "RIFF\xf4\x07\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\xbe\x40\0\0\x7c\x81\0\0\x02\0\x10\0"
         "data\xd0\x07\0\0"},
        {16, 1,
         "RIFF\xc4\x0f\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\xbe\x40\0\0\xf8\x02\x01\0\x04\0\x10\0"
         "data\xa0\x0f\0\0"},
        {8, 1,
         "RIFF\xf4\x07\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\xbe\x40\0\0\x7c\x81\0\0\x02\0\x08\0"
         "data\xd0\x07\0\0"},
        /* Allegro's own stereo mark is -1: only 1 means two channels here. */
        {8, -1,
         "RIFF\x0c\x04\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\xbe\x40\0\0\xbe\x40\0\0\x01\0\x08\0"
         "data\xe8\x03\0\0"},
        /* Anything but 16 bits is written as 8. */
        {12, 0,
         "RIFF\x0c\x04\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\xbe\x40\0\0\xbe\x40\0\0\x01\0\x08\0"
         "data\xe8\x03\0\0"},
    };
    temp_dir dir;
    std::vector<unsigned char> held(4000);
    for (size_t i = 0; i < held.size(); i++)
        held[i] = (unsigned char)(i * 7 + i / 256);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, stereo " << c.stereo);
        SAMPLE s = sample_of(c.bits, c.stereo, 1000, held.data());
        std::string name = dir / "layout.wav";
        write_wav(&s, name.c_str());
        bytes file = read_file(name);
        ASSERT_GE(file.size(), 44u);
        EXPECT_EQ(bytes(file.begin(), file.begin() + 44), to_bytes(c.header, 44));

        /* The data: the frames interleaved as held, 16-bit high bytes with
         * their top bit inverted. */
        uint32_t length = file[40] | file[41] << 8;
        bytes expected(held.begin(), held.begin() + length);
        if (c.bits == 16)
            for (size_t k = 1; k < expected.size(); k += 2)
                expected[k] ^= 0x80;
        EXPECT_EQ(bytes(file.begin() + 44, file.end()), expected);
    }
}

TEST(WriteWav, ValuesConvertedFromAllegrosUnsignedForm)
{
    temp_dir dir;
    uint16_t words[] = {32768, 0, 65535, 0x1234};
    SAMPLE wide = sample_of(16, 0, 4, words);
    write_wav(&wide, (dir / "wide.wav").c_str());
    bytes file = read_file(dir / "wide.wav");
    ASSERT_EQ(file.size(), 52u);
    EXPECT_EQ(bytes(file.begin() + 44, file.end()),
              bytes({0x00, 0x00, 0x00, 0x80, 0xff, 0x7f, 0x34, 0x92}));

    unsigned char narrow_data[] = {128, 0, 255};
    SAMPLE narrow = sample_of(8, 0, 3, narrow_data);
    write_wav(&narrow, (dir / "narrow.wav").c_str());
    file = read_file(dir / "narrow.wav");
    /* An odd length: no pad byte, and the sizes say 3. */
    ASSERT_EQ(file.size(), 47u);
    EXPECT_EQ(bytes(file.begin() + 44, file.end()), bytes({128, 0, 255}));
    EXPECT_EQ(bytes(file.begin() + 4, file.begin() + 8), bytes({39, 0, 0, 0}));
    EXPECT_EQ(bytes(file.begin() + 40, file.begin() + 44), bytes({3, 0, 0, 0}));
}

TEST(WriteWav, RateIsAlways16574)
{
    temp_dir dir;
    unsigned char data[2] = {1, 2};
    for (int freq : {1000, 8363, 16574, 44100, 0}) {
        SAMPLE s = sample_of(8, 0, 2, data, freq);
        write_wav(&s, (dir / "rate.wav").c_str());
        bytes file = read_file(dir / "rate.wav");
        ASSERT_EQ(file.size(), 46u);
        EXPECT_EQ(bytes(file.begin() + 24, file.begin() + 28), bytes({0xbe, 0x40, 0, 0}))
            << "freq " << freq;
    }
}

TEST(WriteWav, ReplacesAnExistingFile)
{
    temp_dir dir;
    std::string name = dir / "again.wav";
    std::ofstream(name) << std::string(5000, 'x');
    unsigned char data[] = {10, 20, 30, 40};
    SAMPLE s = sample_of(8, 0, 4, data);
    write_wav(&s, name.c_str());
    bytes file = read_file(name);
    ASSERT_EQ(file.size(), 48u);
    EXPECT_EQ(bytes(file.begin() + 44, file.end()), bytes({10, 20, 30, 40}));
}

/* The file is made under another name and renamed: it must still get the
 * mode that a file made in place would get. */
TEST(WriteWav, NewFileModeFollowsTheUmask)
{
    temp_dir dir;
    unsigned char data[] = {1, 2};
    SAMPLE s = sample_of(8, 0, 2, data);
    std::string name = dir / "mode.wav";
    for (mode_t mask : {022, 077}) {
        mode_t old = umask(mask);
        write_wav(&s, name.c_str());
        umask(old);
        struct stat st;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
    }
}

TEST(WriteWavDeathTest, FileThatCannotBeCreated)
{
    temp_dir dir;
    std::string name = dir / "no/such/dir/song0.wav";
    unsigned char data[4] = {0};
    SAMPLE s = sample_of(8, 0, 4, data);
    EXPECT_EXIT(
        {
            report_to_stderr();
            write_wav(&s, name.c_str());
        },
        ::testing::ExitedWithCode(1),
        report("(f = fileout_begin(filename)) == NULL", name, "No such file or directory"));
}

/* Names in dir, sorted: what a write left behind. */
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteWavDeathTest, FailedWritesReportAndLeaveNoShortFile)
{
    temp_dir dir;
    std::vector<unsigned char> data(100000, 0x80);
    SAMPLE s = sample_of(8, 0, data.size(), data.data());
    std::string limited = dir / "limited.wav", older = dir / "older.wav";
    std::ofstream(older) << "an older file";
    /* The limit ends in the report, not in SIGXFSZ; the file of that name
     * from before stays as it was, and no temporary file is left. */
    for (const std::string &name : {limited, older}) {
        EXPECT_EXIT(
            {
                report_to_stderr();
                limit_file_size(30000);
                write_wav(&s, name.c_str());
            },
            ::testing::ExitedWithCode(1),
            report("fileout_commit(f, filename) != 0", name, "File too large"));
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>({"older.wav"}));
    EXPECT_EQ(read_file(older),
              bytes({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));

    /* Just under the limit is no error. */
    SAMPLE fits = sample_of(8, 0, 30000 - 44, data.data());
    EXPECT_EXIT(
        {
            limit_file_size(30000);
            write_wav(&fits, limited.c_str());
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(limited).size(), 30000u);
}
