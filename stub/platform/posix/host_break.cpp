// The handler only notes the signal and restores the terminal (both safe
// in a signal handler); the clean-up, which needs the file operations,
// runs at the next platform operation.  Handlers are installed without
// SA_RESTART, so that a key wait or a write blocked when the signal comes
// returns at once and gets there.
#include "platform/posix/host_break.h"

#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

volatile sig_atomic_t g_signal = 0;
bool g_taken = false;
volatile sig_atomic_t g_raw = 0;
struct termios g_saved_mode {};

void on_signal(int number) {
    if (g_raw) tcsetattr(0, TCSANOW, &g_saved_mode);
    g_raw = 0;
    g_signal = number;
}

}  // namespace

void install_break_handler() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : kRunSignals) sigaction(number, &action, nullptr);
}

void host_terminal_raw() {
    if (tcgetattr(0, &g_saved_mode) != 0) return;
    struct termios raw = g_saved_mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_raw = 1;
    tcsetattr(0, TCSANOW, &raw);
}

void host_terminal_restore() {
    if (!g_raw) return;
    g_raw = 0;
    tcsetattr(0, TCSANOW, &g_saved_mode);
}

bool host_break_pending() { return g_signal != 0; }
bool host_break_taken() { return g_taken; }

void host_check_break() {
    const int number = g_signal;
    if (number == 0) return;
    g_signal = 0;
    g_taken = true;
    host_terminal_restore();
    stop_requested(static_cast<uint8_t>(128 + number));
}
