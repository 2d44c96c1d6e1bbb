/*
 * fuzz_support: what the fuzz targets share: a check that stops the fuzzer
 * with a report when an invariant fails, the input written to a file for
 * the layers that read files by name, a standard input that never gives a
 * key, and the input's header values as the player reads them. Header
 * only: every fuzz_*.cpp in this directory is a target of its own.
 */
#ifndef QUIB_FUZZ_FUZZ_SUPPORT_H
#define QUIB_FUZZ_FUZZ_SUPPORT_H

#include "support/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

/* FUZZ_CHECK:
 *  Aborts with the failed condition when cond is false, so libFuzzer keeps
 *  the input as a crash. Active in every build type. */
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);         \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

/* fuzz_file_path:
 *  A file name of this process's own under TMPDIR (or /tmp), ending in
 *  suffix (".wav", ".mod"). Each call with the same suffix gives the same
 *  name; the file is removed at exit. */
inline const char *fuzz_file_path(const char *suffix)
{
    static std::string paths[8];
    static int used;
    for (int i = 0; i < used; i++) {
        if (paths[i].size() >= strlen(suffix) &&
            paths[i].compare(paths[i].size() - strlen(suffix), std::string::npos, suffix) == 0)
            return paths[i].c_str();
    }
    FUZZ_CHECK(used < 8);
    const char *dir = getenv("TMPDIR");
    paths[used] = std::string(dir && *dir ? dir : "/tmp") + "/quib-fuzz-" +
                  std::to_string((long)getpid()) + "-" + std::to_string(used) + suffix;
    if (used == 0)
        atexit([] {
            for (int i = 0; i < used; i++)
                unlink(paths[i].c_str());
        });
    return paths[used++].c_str();
}

/* fuzz_write_file:
 *  Replaces the contents of path with size bytes of data. Aborts when the
 *  file cannot be written: a target must never run on a file other than
 *  its input. */
inline void fuzz_write_file(const char *path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path, "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(fclose(f) == 0);
}

/* fuzz_input_file:
 *  Writes the input to this process's file ending in suffix (see
 *  fuzz_file_path) and gives the file's name. */
inline const char *fuzz_input_file(const char *suffix, const uint8_t *data, size_t size)
{
    const char *path = fuzz_file_path(suffix);
    fuzz_write_file(path, data, size);
    return path;
}

/* fuzz_quiet_stdin:
 *  Points standard input at /dev/null: the console layer sees the end of
 *  input at once, so no key is ever pending and no terminal is touched. */
inline void fuzz_quiet_stdin(void)
{
    int fd = open("/dev/null", O_RDONLY);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(dup2(fd, 0) == 0);
    close(fd);
}

/* FUZZ_QUIET_STDIN_INITIALIZE:
 *  Defines the target's LLVMFuzzerInitialize for a target that needs no
 *  more set-up than fuzz_quiet_stdin before its first input. */
#define FUZZ_QUIET_STDIN_INITIALIZE()                                                              \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                           \
    {                                                                                              \
        fuzz_quiet_stdin();                                                                        \
        return 0;                                                                                  \
    }

/* fuzz_unit_at:
 *  The n bytes (at most 4) at offset of the input into unit, bytes past its
 *  end as 0xFF, as the player's reads past the end of a file give them. */
inline const uint8_t *fuzz_unit_at(const uint8_t *data, size_t size, size_t offset, size_t n,
                                   uint8_t unit[4])
{
    for (size_t i = 0; i < n; i++)
        unit[i] = offset + i < size ? data[offset + i] : 0xFF;
    return unit;
}

/* fuzz_u32_at, fuzz_u16_at:
 *  The little-endian value at offset of the input, read as fuzz_unit_at
 *  gives it. */
inline uint32_t fuzz_u32_at(const uint8_t *data, size_t size, size_t offset)
{
    uint8_t unit[4];
    return read_u32_le_mem(fuzz_unit_at(data, size, offset, 4, unit));
}

inline unsigned fuzz_u16_at(const uint8_t *data, size_t size, size_t offset)
{
    uint8_t unit[4];
    return (unsigned)read_u16_le_mem(fuzz_unit_at(data, size, offset, 2, unit));
}

#endif /* QUIB_FUZZ_FUZZ_SUPPORT_H */
