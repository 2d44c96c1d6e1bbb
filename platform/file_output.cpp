/*
 * file_output: file-size signals, directory making and whole-file writes.
 */
#include "platform/file_output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* The temporary file being written, for the signal handlers to remove. */
char temp_name[PATH_MAX];

volatile sig_atomic_t temp_open;

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous[NSIG];
bool handlers_installed;

/* Removes the temporary file, then lets the signal do what it did before
 * (the handler found is put back, and the signal, blocked until we
 * return, comes again). */
void on_ending_signal(int sig)
{
    int saved_errno = errno;
    if (temp_open)
        unlink(temp_name);
    temp_open = 0;
    sigaction(sig, &previous[sig], nullptr);
    raise(sig);
    errno = saved_errno;
}

/* Installed at the first file, after Allegro and the console layer have
 * put theirs, so that this one runs first. Ignored signals stay so. */
void install_handlers(void)
{
    if (handlers_installed)
        return;
    handlers_installed = true;
    for (int sig : ending_signals) {
        if (sigaction(sig, nullptr, &previous[sig]) != 0)
            continue;
        if (!(previous[sig].sa_flags & SA_SIGINFO) && previous[sig].sa_handler == SIG_IGN)
            continue;
        struct sigaction sa = {};
        sa.sa_handler = on_ending_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

/* The hidden name ".NAME.PID-N" beside filename, as rsync makes its own. */
bool make_temp_name(const char *filename, int n)
{
    const char *slash = strrchr(filename, '/');
    int dir_len = slash ? (int)(slash + 1 - filename) : 0;
    int len = snprintf(temp_name, sizeof(temp_name), "%.*s.%s.%ld-%d", dir_len, filename,
                       filename + dir_len, (long)getpid(), n);
    return len > 0 && len < (int)sizeof(temp_name);
}

void block_ending_signals(sigset_t *old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, old);
}

} // namespace

void fileout_size_limit_as_error(void)
{
    signal(SIGXFSZ, SIG_IGN);
}

int fileout_make_dirs(const char *path)
{
    if (!path[0]) {
        errno = ENOENT;
        return -1;
    }
    char *dir = strdup(path);
    if (!dir)
        return -1;
    for (char *p = dir + 1;; p++) {
        if (*p != '/' && *p != '\0')
            continue;
        char end = *p;
        *p = '\0';
        if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
            int err = errno;
            free(dir);
            errno = err;
            return -1;
        }
        *p = end;
        if (end == '\0')
            break;
    }
    struct stat st;
    int ok = stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
    free(dir);
    if (!ok) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

FILE *fileout_begin(const char *filename)
{
    install_handlers();
    for (int n = 0; n < 100; n++) {
        if (!make_temp_name(filename, n)) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        /* The name is published to the handlers before the file exists,
         * so that no signal can come between its making and its record. */
        temp_open = 1;
        int fd = open(temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FILE *f = fdopen(fd, "wb");
            if (f)
                return f;
            int err = errno;
            close(fd);
            unlink(temp_name);
            temp_open = 0;
            errno = err;
            return nullptr;
        }
        temp_open = 0;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

int fileout_commit(FILE *f, const char *filename)
{
    int failed = ferror(f);
    int err = failed ? errno : 0;
    if (fclose(f) != 0 && !failed) {
        failed = 1;
        err = errno;
    }
    if (!failed && rename(temp_name, filename) != 0) {
        failed = 1;
        err = errno;
    }
    /* No signal may remove a name that is the real file's now. */
    sigset_t old;
    block_ending_signals(&old);
    if (failed)
        unlink(temp_name);
    temp_open = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return failed ? -1 : 0;
}

void fileout_hold(FILE *f)
{
    flockfile(f);
}

void fileout_release(FILE *f)
{
    funlockfile(f);
}
