/*
 * death_report: error reports seen by death tests.
 */
#ifndef QUIB_TESTS_DEATH_REPORT_H
#define QUIB_TESTS_DEATH_REPORT_H

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

/* report_to_stderr:
 *  In the child of a death test: the report's key read finds end of input
 *  and returns at once, and the report on standard output reaches the
 *  stderr that the death test's regex sees. */
inline void report_to_stderr()
{
    fflush(stdout);
    int fd = open("/dev/null", O_RDONLY);
    dup2(fd, 0);
    close(fd);
    dup2(2, 1);
}

/* exactly:
 *  A regex that matches text and nothing around it; noise, a regex of its
 *  own, may match lines before it (the sanitizer's warnings, say). */
inline std::string exactly(const std::string &text, const char *noise = "")
{
    std::string re = "^";
    re += noise;
    for (char c : text) {
        if (strchr(".[]{}()\\*+?|^$", c))
            re += '\\';
        re += c;
    }
    return re + "$";
}

#endif /* QUIB_TESTS_DEATH_REPORT_H */
