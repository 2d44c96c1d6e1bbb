/*
 * test_support: what the C++ tests share: scratch files under TMPDIR that
 * remove themselves, Allegro started in a test's child process, and the
 * one place that knows whether the build carries the sanitizers.
 */
#ifndef QUIB_TESTS_UNIT_TEST_SUPPORT_H
#define QUIB_TESTS_UNIT_TEST_SUPPORT_H

#include "platform/terminal_system.h"

#include <allegro.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

/* QUIB_TEST_ASAN: 1 in the AddressSanitizer build (GCC's mark, or
 * clang's feature test), where leak checking can be paused. */
#if defined(__SANITIZE_ADDRESS__)
#define QUIB_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIB_TEST_ASAN 1
#endif
#endif
#ifndef QUIB_TEST_ASAN
#define QUIB_TEST_ASAN 0
#endif

#if QUIB_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

/* SANITIZER_WARNINGS:
 *  A regex of the warning lines the sanitizer may print on stderr ahead of
 *  a death test's report (an allocation it lets fail, say); empty without
 *  the sanitizer. */
#if QUIB_TEST_ASAN
inline constexpr char SANITIZER_WARNINGS[] = "(==[0-9]+==WARNING: [^\n]*\n)*";
#else
inline constexpr char SANITIZER_WARNINGS[] = "";
#endif

/* leaks_unchecked:
 *  While one lives, allocations are not reported as leaks: for what a
 *  library keeps for good or drops on a path it never cleans up. */
struct leaks_unchecked {
    leaks_unchecked()
    {
#if QUIB_TEST_ASAN
        __lsan_disable();
#endif
    }
    ~leaks_unchecked()
    {
#if QUIB_TEST_ASAN
        __lsan_enable();
#endif
    }
    leaks_unchecked(const leaks_unchecked &) = delete;
    leaks_unchecked &operator=(const leaks_unchecked &) = delete;
};

/* scratch_root:
 *  Where scratch files go: $TMPDIR, or /tmp when it is unset or empty. */
inline std::string scratch_root()
{
    const char *dir = getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

/* scratch_stream:
 *  A read-write stream on a file under scratch_root() that is unlinked at
 *  once (nothing is left behind), holding size bytes of data, positioned
 *  at its start; null when it cannot be made. */
inline FILE *scratch_stream(const void *data = nullptr, size_t size = 0)
{
    std::string path = scratch_root() + "/quib-test-XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd < 0)
        return nullptr;
    unlink(path.c_str());
    FILE *f = fdopen(fd, "w+b");
    if (!f) {
        close(fd);
        return nullptr;
    }
    if (size && fwrite(data, 1, size, f) != size) {
        fclose(f);
        return nullptr;
    }
    rewind(f);
    return f;
}

/* temp_file:
 *  A new file under scratch_root() whose name ends in suffix, holding
 *  content; path is empty when it could not be made. Only the process
 *  that made it removes it (death tests' children exit through it). */
struct temp_file {
    char path[PATH_MAX];
    pid_t owner;
    explicit temp_file(const char *suffix = "", const std::vector<unsigned char> &content = {})
        : owner(getpid())
    {
        snprintf(path, sizeof(path), "%s/quib-test-XXXXXX%s", scratch_root().c_str(), suffix);
        int fd = mkstemps(path, (int)strlen(suffix));
        if (fd < 0) {
            path[0] = 0;
            return;
        }
        if (write(fd, content.data(), content.size()) != (ssize_t)content.size())
            path[0] = 0;
        close(fd);
    }
    ~temp_file()
    {
        if (path[0] && getpid() == owner)
            unlink(path);
    }
    temp_file(const temp_file &) = delete;
    temp_file &operator=(const temp_file &) = delete;
};

/* temp_dir:
 *  A new directory under scratch_root(), removed with all it holds by the
 *  process that made it; path is empty when it could not be made. */
struct temp_dir {
    std::string path;
    pid_t owner;
    temp_dir() : owner(getpid())
    {
        std::string tmpl = scratch_root() + "/quib-test-XXXXXX";
        if (mkdtemp(&tmpl[0]))
            path = tmpl;
    }
    ~temp_dir()
    {
        if (!path.empty() && getpid() == owner)
            std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string operator/(const std::string &name) const
    {
        return path + "/" + name;
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
};

#ifdef MODKIT_TEST_PYTHON
/* write_module_fixtures:
 *  The fixture writer's modules (and their .info files) written into dir,
 *  made if need be; true when the writer succeeded. */
inline bool write_module_fixtures(const std::string &dir)
{
    std::string cmd = std::string(MODKIT_TEST_PYTHON) +
                      " -B " MODKIT_TEST_SOURCE_DIR "/tests/fixtures/module_writer.py '" + dir +
                      "'";
    return std::system(cmd.c_str()) == 0;
}
#endif

/* start_bare_allegro:
 *  Allegro on its "none" system driver: bitmaps and memory only, no
 *  timers, sound or screen. Gives install_allegro()'s result. */
inline int start_bare_allegro()
{
    return install_allegro(SYSTEM_NONE, &errno, atexit);
}

/* fail:
 *  In a test's child process: says why on stderr and exits with status,
 *  which the death test compares. */
[[noreturn]] inline void fail(int status, const char *why)
{
    fprintf(stderr, "%s\n", why);
    exit(status);
}

/* Exit statuses of a child whose Allegro did not start. */
enum { CHILD_NO_ALLEGRO = 20, CHILD_NO_SOUND = 21 };

/* What a child's Allegro plays through. */
enum child_sound {
    SOUND_NONE,    /* DIGI_NONE: voices without a mixer */
    SOUND_NULL,    /* the ALSA driver on ALSA's "null" device: the real mixer, no card */
    SOUND_DEFAULT, /* the ALSA default device, voices reserved first */
};

/* start_child_allegro:
 *  In a test's child process (Allegro's state is global, and its sound
 *  starts threads): Allegro on the terminal driver with timers and the
 *  sound asked for; voices, for SOUND_DEFAULT, reserved first. Exits
 *  CHILD_NO_ALLEGRO or CHILD_NO_SOUND, saying which on stderr. The null
 *  device is named through an override, which Allegro never writes back
 *  to the allegro.cfg beside the test binary. */
inline void start_child_allegro(child_sound sound, int voices = -1)
{
    termsys_install(1);
    if (allegro_init() != 0 || install_timer() != 0) {
        fprintf(stderr, "Allegro did not start\n");
        exit(CHILD_NO_ALLEGRO);
    }
    int digi = DIGI_NONE;
    if (sound == SOUND_NULL) {
        static const char cfg[] = "[sound]\nalsa_device = null\n";
        override_config_data(cfg, (int)strlen(cfg));
        digi = DIGI_ALSA;
    } else if (sound == SOUND_DEFAULT) {
        reserve_voices(voices, -1);
        digi = DIGI_AUTODETECT;
    }
    int failed;
    {
        leaks_unchecked quiet; /* Allegro's ALSA driver never frees what it starts with */
        failed = install_sound(digi, MIDI_NONE, nullptr);
    }
    if (failed) {
        fprintf(stderr, "no sound: %s\n", allegro_error);
        exit(CHILD_NO_SOUND);
    }
}

#endif /* QUIB_TESTS_UNIT_TEST_SUPPORT_H */
