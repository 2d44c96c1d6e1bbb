/*
 * Must-succeed wrappers: each failing call must print its error report
 * exactly, wait for a key and exit with status 1; a call that succeeds must
 * hand back the result and print nothing. Reports are matched whole, in a
 * child process whose standard output is joined to its standard error.
 */
#include "support/must_succeed.h"

#include "platform/terminal_system.h"
#include "support/byte_order.h"
#include "tests/unit/death_report.h"
#include "tests/unit/test_support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

#if QUIB_TEST_ASAN
/* The wrappers must see a failed allocation as null, not as a sanitizer
 * abort. */
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

std::string pointer(const void *p)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "%p", p);
    return buf;
}

/* Runs fn with standard output going to a temporary file; gives what it
 * printed. */
template <typename F> std::string stdout_of(F fn)
{
    fflush(stdout);
    FILE *tmp = scratch_stream();
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    fn();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    rewind(tmp);
    for (int c; (c = fgetc(tmp)) != EOF;)
        out += (char)c;
    fclose(tmp);
    return out;
}

int watched_fd = -1;

/* At exit: says whether the wrapper closed the stream it was reading. */
void tell_if_closed()
{
    if (fcntl(watched_fd, F_GETFD) == -1 && errno == EBADF) {
        static const char msg[] = "stream closed\n";
        ssize_t r = write(2, msg, sizeof(msg) - 1);
        (void)r;
    }
}

/* A 44-byte canonical WAV header and four 16-bit mono frames. */
void write_test_wav(const char *path)
{
    static const int16_t frames[] = {0, 1000, -1000, 32767};
    FILE *f = fopen(path, "wb");
    if (!f)
        return;
    fputs("RIFF", f);
    write_u32_le(36 + sizeof(frames), f);
    fputs("WAVEfmt ", f);
    write_u32_le(16, f);
    write_u16_le(1, f);     /* PCM */
    write_u16_le(1, f);     /* mono */
    write_u32_le(8000, f);  /* rate */
    write_u32_le(16000, f); /* bytes per second */
    write_u16_le(2, f);     /* bytes per frame */
    write_u16_le(16, f);    /* bits */
    fputs("data", f);
    write_u32_le(sizeof(frames), f);
    write_s16_le_array(frames, 4, f);
    fclose(f);
}

} // namespace

TEST(MustSucceedDeathTest, ReportsOfSimpleWrappers)
{
    static const struct {
        const char *name;
        void (*call)(void);
        const char *report;
    } cases[] = {
        {"fopenm", [] { fopenm("/nonexistent-dir/song.wav", "rb"); },
         "error:\n"
         "(fopenm) !fp\n"
         "filename : /nonexistent-dir/song.wav\n"
         "mode : rb\n"},
        {"mallocm", [] { mallocm(-1); },
         "error:\n"
         "(mallocm) d == NULL\n"
         "size : -1\n"},
        {"callocm", [] { callocm(-1, 16); },
         "error:\n"
         "(callocm) d == NULL\n"
         "nitems : -1\n"
         "size : 16\n"},
        {"create_bitmapm",
         [] {
             start_bare_allegro();
             leaks_unchecked quiet; /* Allegro drops the half-built bitmap */
             /* The byte count overflows Allegro's int arithmetic to a
              * negative size, which no allocator grants. */
             create_bitmapm(60000, 40000);
         },
         "error:\n"
         "(create_bitmapm) !(apbmp = create_bitmap(width, height))\n"
         "width : 60000\n"
         "height : 40000\n"},
        {"load_bitmapm",
         [] {
             start_bare_allegro();
             PALETTE pal;
             load_bitmapm("/nonexistent-dir/picture.bmp", pal);
         },
         "error:\n"
         "(load_bitmapm) !(apbmp = load_bitmap(filename, pal))\n"
         "filename : /nonexistent-dir/picture.bmp\n"},
        {"load_samplem",
         [] {
             start_bare_allegro();
             load_samplem("/nonexistent-dir/sound.voc");
         },
         "error:\n"
         "(load_samplem) psample == NULL\n"
         "filename : /nonexistent-dir/sound.voc\n"},
        {"set_gfx_modem",
         [] {
             start_bare_allegro(); /* the bare system driver has no graphics */
             set_gfx_modem(GFX_AUTODETECT_WINDOWED, 640, 480, 1024, 768);
         },
         "error:\n"
         "(set_gfx_modem) set_gfx_mode(card, w, h, v_w, v_h) == -1\n"
         "card : 2\n"
         "w : 640\n"
         "h : 480\n"
         "v_w : 1024\n"
         "v_h : 768\n"},
        {"install_soundm",
         [] {
             termsys_install(1);
             allegro_init();
             /* No driver by that id, so no voices to reserve. */
             reserve_voices(4, -1);
             install_soundm(AL_ID('B', 'O', 'G', 'U'), MIDI_NONE, nullptr);
         },
         "error:\n"
         "(install_soundm) install_sound(digi_card, midi_card, cfg_path) != 0\n"
         "digi_card : 1112491861\n"
         "midi_card : 0\n"
         "cfg_path : (null)\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EXIT(
            {
                report_to_stderr();
                c.call();
            },
            ::testing::ExitedWithCode(1), exactly(c.report, SANITIZER_WARNINGS))
            << c.name;
    }
}

TEST(MustSucceedDeathTest, FreadmShortReadReportsCountAndClosesStream)
{
    static const struct {
        const char *data;
        long size, n;
        int got;
    } cases[] = {
        {"abcde", 2, 4, 2}, /* the half item at the end does not count */
        {"", 1, 1, 0},      /* end of file */
        {"abc", 4, 1, 0},
    };
    for (const auto &c : cases) {
        char buf[16];
        FILE *fp = scratch_stream(c.data, strlen(c.data));
        ASSERT_NE(fp, nullptr);
        std::string report = "error:\n"
                             "(freadm) i != n\n"
                             "i : " +
                             std::to_string(c.got) +
                             "\n"
                             "ptr : " +
                             pointer(buf) +
                             "\n"
                             "size : " +
                             std::to_string(c.size) +
                             "\n"
                             "n : " +
                             std::to_string(c.n) +
                             "\n"
                             "stream : " +
                             pointer(fp) +
                             "\n"
                             "stream closed\n";
        EXPECT_EXIT(
            {
                report_to_stderr();
                watched_fd = fileno(fp);
                atexit(tell_if_closed);
                freadm(buf, c.size, c.n, fp);
            },
            ::testing::ExitedWithCode(1), exactly(report, SANITIZER_WARNINGS))
            << c.data;
        fclose(fp);
    }
}

TEST(MustSucceedDeathTest, FseekmReportsAnyFailure)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *pipe_stream = fdopen(fds[0], "r");
    FILE *file_stream = scratch_stream("abcdef", 6);
    ASSERT_TRUE(pipe_stream && file_stream);
    static const struct {
        bool on_pipe;
        long offset;
        int whence;
    } cases[] = {
        {false, -1, SEEK_SET},
        {false, 0, 42},
        {true, 10, SEEK_CUR},
    };
    for (const auto &c : cases) {
        FILE *fp = c.on_pipe ? pipe_stream : file_stream;
        std::string report = "error:\n"
                             "(fseekm) fseek(stream, offset, whence) != 0\n"
                             "stream : " +
                             pointer(fp) +
                             "\n"
                             "offset : " +
                             std::to_string(c.offset) +
                             "\n"
                             "whence : " +
                             std::to_string(c.whence) + "\n";
        EXPECT_EXIT(
            {
                report_to_stderr();
                fseekm(fp, c.offset, c.whence);
            },
            ::testing::ExitedWithCode(1), exactly(report, SANITIZER_WARNINGS))
            << c.offset << " " << c.whence;
    }
    fclose(pipe_stream);
    close(fds[1]);
    fclose(file_stream);
}

/* On a terminal the report is on the screen before the key is awaited,
 * and the process ends only once a key has come. The terminal is a pty
 * that is nobody's controlling terminal, so no job control applies. */
TEST(MustSucceedDeathTest, ErrorExitOnTerminalFlushesThenWaitsForKey)
{
    EXPECT_EXIT(
        {
            int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                _exit(3);
            int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
            if (slave < 0)
                _exit(3);
            dup2(slave, 0);
            dup2(slave, 1);
            setvbuf(stdout, nullptr, _IOFBF, 4096);
            std::thread typist([master] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                char shown[64];
                struct pollfd pfd = {master, POLLIN, 0};
                ssize_t n = poll(&pfd, 1, 2000) == 1 ? read(master, shown, sizeof(shown)) : 0;
                ssize_t r = write(2, shown, n > 0 ? (size_t)n : 0);
                r = write(2, "key typed\n", 10);
                r = write(master, "k\r", 2);
                (void)r;
            });
            typist.detach();
            printf("report line\n");
            error_exit();
        },
        ::testing::ExitedWithCode(1), exactly("report line\r\nkey typed\n", SANITIZER_WARNINGS));
}

/* With standard input or output not a terminal nobody can answer the
 * report: it ends at once, and a key waiting in a pipe stays unread. */
TEST(MustSucceedDeathTest, ErrorExitWithoutTerminalDoesNotWait)
{
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0)
                _exit(3);
            dup2(fds[0], 0);
            dup2(2, 1);
            alarm(10); /* a wait would end in SIGALRM */
            printf("report line\n");
            error_exit();
        },
        ::testing::ExitedWithCode(1), exactly("report line\n", SANITIZER_WARNINGS));
}

TEST(MustSucceed, RuntimeWrappersReturnResultSilently)
{
    temp_file file(".dat");
    FILE *w = fopen(file.path, "wb");
    ASSERT_NE(w, nullptr);
    fputs("abcdef", w);
    fclose(w);

    std::string printed = stdout_of([&] {
        FILE *fp = fopenm(file.path, "rb");
        ASSERT_NE(fp, nullptr);

        char buf[8] = {};
        EXPECT_EQ(freadm(buf, 2, 2, fp), 2);
        EXPECT_STREQ(buf, "abcd");
        EXPECT_EQ(freadm(buf, 1, 0, fp), 0);

        EXPECT_EQ(fseekm(fp, 1, SEEK_SET), 0);
        EXPECT_EQ(ftell(fp), 1);
        EXPECT_EQ(fseekm(fp, -1, SEEK_END), 0);
        EXPECT_EQ(fgetc(fp), 'f');
        EXPECT_EQ(fseekm(fp, 100, SEEK_SET), 0); /* past the end is allowed */
        EXPECT_EQ(ftell(fp), 100);
        fclose(fp);

        char *m = (char *)mallocm(64);
        ASSERT_NE(m, nullptr);
        memset(m, 1, 64);
        free(m);

        long *z = (long *)callocm(16, sizeof(long));
        ASSERT_NE(z, nullptr);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(z[i], 0);
        free(z);
    });
    EXPECT_EQ(printed, "");
}

TEST(MustSucceed, AllegroWrappersReturnResultSilently)
{
    ASSERT_EQ(start_bare_allegro(), 0);
    temp_file wav(".wav"), bmp(".bmp");
    write_test_wav(wav.path);
    {
        BITMAP *b = create_bitmap(3, 2);
        ASSERT_NE(b, nullptr);
        clear_to_color(b, 7);
        putpixel(b, 2, 1, 42);
        save_bitmap(bmp.path, b, default_palette);
        destroy_bitmap(b);
    }

    std::string printed = stdout_of([&] {
        BITMAP *b = create_bitmapm(16, 8);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->w, 16);
        EXPECT_EQ(b->h, 8);
        destroy_bitmap_safe(b);
        destroy_bitmap_safe(nullptr);

        PALETTE pal;
        BITMAP *loaded = load_bitmapm(bmp.path, pal);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->w, 3);
        EXPECT_EQ(loaded->h, 2);
        EXPECT_EQ(getpixel(loaded, 0, 0), 7);
        EXPECT_EQ(getpixel(loaded, 2, 1), 42);
        destroy_bitmap_safe(loaded);

        SAMPLE *s = load_samplem(wav.path);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->bits, 16);
        EXPECT_EQ(s->freq, 8000);
        EXPECT_EQ(s->len, 4UL);
        /* Allegro holds 16-bit data unsigned: the top bit inverted. */
        EXPECT_EQ(((uint16_t *)s->data)[3], 0xffff);
        destroy_sample(s);

        EXPECT_EQ(set_gfx_modem(GFX_TEXT, 0, 0, 0, 0), 0);
    });
    EXPECT_EQ(printed, "");
    allegro_exit();
}

/* Sound needs the terminal system driver and its threads: kept in a child. */
TEST(MustSucceedDeathTest, InstallSoundmReturnsZeroSilently)
{
    EXPECT_EXIT(
        {
            report_to_stderr();
            termsys_install(1);
            allegro_init();
            int r = install_soundm(DIGI_NONE, MIDI_NONE, nullptr);
            fflush(stdout);
            fprintf(stderr, "returned %d\n", r);
            exit(7);
        },
        ::testing::ExitedWithCode(7), exactly("returned 0\n", SANITIZER_WARNINGS));
}
