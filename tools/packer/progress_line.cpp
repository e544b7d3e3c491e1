/*
 * Turns byte counts and elapsed time into one line of text and keeps nothing between calls, so the
 * rate is the average since the start, not a recent speed.
 */
#include "packer/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nax {

namespace {

constexpr int kBarCells = 30;
constexpr double kSettleSeconds = 0.25;

std::string rate_text(double bytes_per_second) {
    const char* const units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
    int unit = 0;
    // Units change at 1000 although each step divides by 1024: 1000 B/s becomes 0.977 and prints
    // as 1.0 KB/s.
    while (bytes_per_second >= 1000 && unit < 3) {
        bytes_per_second /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes_per_second, units[unit]);
    return text;
}

std::string time_text(double seconds) {
    const auto whole = static_cast<unsigned long long>(std::ceil(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::string progress_line(uint64_t done, uint64_t total, double seconds) {
    // The clamp keeps `filled` within the bar and `total - done` from wrapping below zero. An
    // empty job counts as complete.
    done = std::min(done, total);
    const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    const int filled = static_cast<int>(fraction * kBarCells);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarCells - filled), '-') + "] " + percent;
    // Zero bytes done would make the rate zero and the division for the time left meaningless.
    if (seconds < kSettleSeconds || done == 0) return line + "  --- B/s  -:-- left";
    const double rate = static_cast<double>(done) / seconds;
    return line + "  " + rate_text(rate) + "  " + time_text(static_cast<double>(total - done) / rate) + " left";
}

}  // namespace nax
