/*
 * Keeps a small table of temporary files and unlinks them when a signal is about to end the
 * process. Making a file puts the handler in place and stores the pointer to the file's name in a
 * free slot; forgetting the file clears the slot. The handler walks the same slots, so they are
 * atomic pointers, with null for a free one.
 */
#include "nax/pending_files.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/host_break.h"

namespace nax {

namespace {

// An output and the list of names beside it; no more are open at once.
constexpr int kMostPending = 4;
std::atomic<const char*> g_pending[kMostPending];

void remove_pending(int number) {
    for (std::atomic<const char*>& slot : g_pending) {
        const char* path = slot.load();
        if (path != nullptr) ::unlink(path);
    }
    signal(number, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one stays pending and ends the
    // process once the handler returns.
    raise(number);
}

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kRunSignals) sigaddset(&set, number);
    return set;
}

void install_handler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int number : kRunSignals) {
        struct sigaction now {};
        if (sigaction(number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_pending;
        // A second signal waits until the files are gone and nax has ended.
        action.sa_mask = ending_signals();
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
}

}  // namespace

int make_pending_file(char* pattern) {
    const sigset_t held = ending_signals();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &held, &saved);
    install_handler();
    std::atomic<const char*>* free_slot = nullptr;
    for (std::atomic<const char*>& slot : g_pending)
        if (free_slot == nullptr && slot.load() == nullptr) free_slot = &slot;
    int fd = -1;
    if (free_slot == nullptr)
        errno = EMFILE;
    else if ((fd = mkstemp(pattern)) >= 0)
        free_slot->store(pattern);
    // Holds EMFILE or mkstemp's errno over the restoring of the mask.
    const int reason = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = reason;
    return fd;
}

void forget_pending_file(const char* pattern) {
    for (std::atomic<const char*>& slot : g_pending) {
        // Set anew for each slot, as a failed exchange writes the slot's value into it. Pointers
        // are compared, not text.
        const char* noted = pattern;
        slot.compare_exchange_strong(noted, nullptr);
    }
}

}  // namespace nax
