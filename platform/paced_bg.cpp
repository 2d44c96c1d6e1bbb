/*
 * paced_bg: the background manager thread (see paced_bg.h).
 *
 * Registration and Allegro's "interrupt" lock work as in Allegro's
 * pthread manager: the functions run with cli_lock held, and a caller of
 * disable_interrupts holds them off until enable_interrupts. The waits
 * between passes happen outside that lock, so registering never waits
 * for the device.
 */
#include "platform/paced_bg.h"

#include "platform/work_wake.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

const int MAX_FUNCS = 16;

/* Allegro's tick, for functions that run without a pacing device. */
const int TICK_MS = 10;

bg_func funcs[MAX_FUNCS];
int func_count; /* highest used slot + 1 */

pthread_t thread;
bool running;
std::atomic<bool> stopping{false};
int wake_fd = -1; /* eventfd: stop, registration, pacer change */

pthread_mutex_t cli_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t cli_free = PTHREAD_COND_INITIALIZER;
int cli_count;

/* Held while the pacer waits, so that clearing it can wait for that;
 * while a change is on its way the thread leaves the pacer alone, so the
 * changer gets the lock. */
std::mutex pacer_lock;

void (*pacer)(int);
std::atomic<bool> changing{false};

void wake_thread(void)
{
    uint64_t one = 1;
    ssize_t r = write(wake_fd, &one, sizeof(one));
    (void)r;
}

void take_wake(void)
{
    uint64_t count;
    ssize_t r = read(wake_fd, &count, sizeof(count));
    (void)r;
}

void run_funcs(void)
{
    pthread_mutex_lock(&cli_lock);
    while (cli_count > 0)
        pthread_cond_wait(&cli_free, &cli_lock);
    for (int i = 0; i < func_count; i++)
        if (funcs[i])
            funcs[i](1);
    pthread_mutex_unlock(&cli_lock);
}

/* Until the next pass: the pacer's wait, else the tick while something
 * is registered, else until something is. */
void wait_next_pass(void)
{
    {
        std::lock_guard<std::mutex> hold(pacer_lock);
        if (pacer && !changing.load()) {
            pacer(wake_fd);
            take_wake();
            return;
        }
    }
    struct pollfd pfd = {wake_fd, POLLIN, 0};
    poll(&pfd, 1, func_count > 0 ? TICK_MS : -1);
    take_wake();
}

void *thread_main(void *)
{
    while (!stopping.load()) {
        run_funcs();
        workwake_check();
        wait_next_pass();
    }
    return nullptr;
}

int manager_init(void)
{
    for (bg_func &f : funcs)
        f = nullptr;
    func_count = 0;
    cli_count = 0;
    stopping.store(false);
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0)
        return -1;
    /* Signals go to the program's threads, never to this one. */
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    running = pthread_create(&thread, nullptr, thread_main, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!running) {
        close(wake_fd);
        wake_fd = -1;
        return -1;
    }
    return 0;
}

void manager_exit(void)
{
    if (!running)
        return;
    stopping.store(true);
    wake_thread();
    pthread_join(thread, nullptr);
    running = false;
    close(wake_fd);
    wake_fd = -1;
}

void enable_interrupts(void)
{
    pthread_mutex_lock(&cli_lock);
    if (--cli_count == 0)
        pthread_cond_signal(&cli_free);
    pthread_mutex_unlock(&cli_lock);
}

void disable_interrupts(void)
{
    pthread_mutex_lock(&cli_lock);
    cli_count++;
    pthread_mutex_unlock(&cli_lock);
}

int interrupts_disabled(void)
{
    return cli_count;
}

int register_func(bg_func f)
{
    int result = -1;
    disable_interrupts();
    for (int i = 0; i < MAX_FUNCS; i++) {
        if (!funcs[i]) {
            funcs[i] = f;
            if (i == func_count)
                func_count++;
            result = 0;
            break;
        }
    }
    enable_interrupts();
    if (result == 0)
        wake_thread(); /* it may be asleep with nothing to run */
    return result;
}

int unregister_func(bg_func f)
{
    int result = -1;
    disable_interrupts();
    for (int i = 0; i < func_count; i++) {
        if (funcs[i] == f) {
            funcs[i] = nullptr;
            while (func_count > 0 && !funcs[func_count - 1])
                func_count--;
            result = 0;
            break;
        }
    }
    enable_interrupts();
    return result;
}

} // namespace

struct bg_manager pacedbg_manager = {
    1, /* multi-threaded */
    manager_init,
    manager_exit,
    register_func,
    unregister_func,
    enable_interrupts,
    disable_interrupts,
    interrupts_disabled,
};

void pacedbg_set_pacer(void (*wait)(int wake_fd))
{
    changing.store(true);
    if (running)
        wake_thread(); /* out of the old pacer's wait */
    {
        std::lock_guard<std::mutex> hold(pacer_lock);
        pacer = wait;
    }
    changing.store(false);
    if (running)
        wake_thread(); /* to the new one */
}
