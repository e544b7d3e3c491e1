// DOS file times as host times.
//
// mktime looks at the time zone file again on every call (a stat of
// /etc/localtime for every file extracted), localtime_r only on its first.
// So the time is found with localtime_r: the time read as UTC, moved by the
// zone's offset there, and taken when the local time at the result is the
// time asked for and no change of the zone's offset lies near it.  A time
// near a clock change (one in a gap or a repeated hour among them), or with
// fields out of range, goes to mktime, which decides as it always has.
#include "platform/posix/host_time.h"

namespace {

// Zone offsets lie within 26 hours of each other (UTC-12 to UTC+14), so a
// second host time with the same local time would lie within 26 hours of the
// first, in a stretch of another offset.  The offset is looked up at both
// ends of that span, which finds every such stretch of the zone files (their
// changes lie months apart, never a change and its reversal within two
// days).  A local time with a single host time is the one mktime gives.
constexpr time_t kOffsetSpan = 26 * 3600;

bool same_local_time(const struct tm& a, const struct tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
           a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

bool offset_holds(time_t when, long offset) {
    struct tm local {};
    return localtime_r(&when, &local) != nullptr && local.tm_gmtoff == offset;
}

bool local_time_holds(time_t when, const struct tm& wanted, long offset) {
    struct tm local {};
    return localtime_r(&when, &local) != nullptr && local.tm_gmtoff == offset && same_local_time(local, wanted);
}

}  // namespace

bool local_dos_time(uint16_t dos_time, uint16_t dos_date, time_t* when) {
    struct tm t {};
    t.tm_sec = (dos_time & 0x1F) * 2;
    t.tm_min = (dos_time >> 5) & 0x3F;
    t.tm_hour = dos_time >> 11;
    t.tm_mday = dos_date & 0x1F;
    t.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    t.tm_year = (dos_date >> 9) + 80;
    t.tm_isdst = -1;

    // Fields in range only: mktime carries overflowing ones into the next
    // (second 60 and beyond, day 31 of a shorter month, month 13 ...).
    struct tm asked = t;
    const time_t as_utc = timegm(&asked);
    struct tm local {};
    if (as_utc != static_cast<time_t>(-1) && same_local_time(asked, t) && localtime_r(&as_utc, &local) != nullptr) {
        const time_t guess = as_utc - local.tm_gmtoff;
        if (local_time_holds(guess, t, local.tm_gmtoff) && offset_holds(guess - kOffsetSpan, local.tm_gmtoff) &&
            offset_holds(guess + kOffsetSpan, local.tm_gmtoff)) {
            *when = guess;
            return true;
        }
    }
    const time_t result = mktime(&t);
    if (result == static_cast<time_t>(-1)) return false;
    *when = result;
    return true;
}
