// DOS file times, which are local times, as host times.
#pragma once

#include <stdint.h>
#include <time.h>

// The host time of a DOS time and date read as local time, as mktime reads
// it with tm_isdst = -1; false when mktime finds none.
bool local_dos_time(uint16_t dos_time, uint16_t dos_date, time_t* when);
