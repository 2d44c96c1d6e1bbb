/*
 * work_wake: an eventfd raised by the playback side (see work_wake.h).
 */
#include "platform/work_wake.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

int wake_fd = -2; /* -2: not made yet */
std::once_flag made;

/* Held while the watch runs, so that once workwake_watch() returns the
 * old watch is not running and its state may go. */
std::mutex watch_lock;

int (*watch)(void);

void make_fd(void)
{
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

int get_fd(void)
{
    std::call_once(made, make_fd);
    return wake_fd;
}

} // namespace

void workwake_post(void)
{
    int fd = get_fd();
    if (fd < 0)
        return;
    uint64_t one = 1;
    int saved_errno = errno;
    ssize_t r = write(fd, &one, sizeof(one));
    (void)r; /* a full counter is raised already */
    errno = saved_errno;
}

int workwake_fd(void)
{
    return get_fd();
}

void workwake_take(void)
{
    int fd = get_fd();
    if (fd < 0)
        return;
    uint64_t count;
    ssize_t r = read(fd, &count, sizeof(count));
    (void)r; /* EAGAIN: it was not raised */
}

void workwake_wait(int ms)
{
    struct pollfd pfd = {get_fd(), POLLIN, 0};
    if (poll(&pfd, 1, ms < 0 ? 0 : ms) > 0)
        workwake_take();
}

void workwake_watch(int (*ready)(void))
{
    get_fd();
    std::lock_guard<std::mutex> hold(watch_lock);
    watch = ready;
}

void workwake_check(void)
{
    std::lock_guard<std::mutex> hold(watch_lock);
    if (watch && watch())
        workwake_post();
}
