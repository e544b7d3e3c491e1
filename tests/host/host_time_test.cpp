// DOS file times as host times: local_dos_time gives what mktime gives, in
// zones with clock changes of an hour, of half an hour, of a whole day
// (Pacific/Apia skipped 30 December 2011) and without any.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <random>
#include <string>

#include "platform/posix/host_time.h"

namespace {

uint16_t dos_date(int year, int month, int day) { return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day); }
uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

time_t by_mktime(uint16_t time, uint16_t date, bool* found) {
    struct tm t {};
    t.tm_sec = (time & 0x1F) * 2;
    t.tm_min = (time >> 5) & 0x3F;
    t.tm_hour = time >> 11;
    t.tm_mday = date & 0x1F;
    t.tm_mon = ((date >> 5) & 0x0F) - 1;
    t.tm_year = (date >> 9) + 80;
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    *found = when != static_cast<time_t>(-1);
    return when;
}

void expect_as_mktime(uint16_t time, uint16_t date) {
    bool expected_found;
    const time_t expected = by_mktime(time, date, &expected_found);
    time_t when = 0;
    const bool found = local_dos_time(time, date, &when);
    ASSERT_EQ(found, expected_found) << "time " << time << " date " << date;
    if (found) {
        ASSERT_EQ(when, expected) << "time " << time << " date " << date;
    }
}

class LocalDosTime : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

// Every 10 minutes of the days around each clock change of 2011 and 2024,
// the change hours themselves by the second the DOS time can hold.
TEST_P(LocalDosTime, AroundClockChanges) {
    for (int year : {2011, 2024}) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 31; ++day) {
                const uint16_t date = dos_date(year, month, day);
                for (int minute = 0; minute < 24 * 60; minute += 10)
                    expect_as_mktime(dos_time(minute / 60, minute % 60, 0), date);
            }
        }
    }
    for (int hour = 0; hour < 4; ++hour)
        for (int minute = 0; minute < 60; ++minute)
            for (int second = 0; second < 60; second += 2) {
                expect_as_mktime(dos_time(hour, minute, second), dos_date(2024, 3, 31));
                expect_as_mktime(dos_time(hour, minute, second), dos_date(2024, 10, 27));
            }
}

// Seeded random DOS times and dates over the whole range, fields out of
// range among them (second 60 and 62, minute 60 to 63, hour 24 to 31, day 0,
// month 0 and 13 to 15), which mktime carries over.
TEST_P(LocalDosTime, AnyFields) {
    std::mt19937 random(12);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = static_cast<uint32_t>(random());
        expect_as_mktime(static_cast<uint16_t>(bits), static_cast<uint16_t>(bits >> 16));
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalDosTime,
                         testing::Values("UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                                         "Pacific/Apia", "Asia/Kolkata"),
                         [](const testing::TestParamInfo<const char*>& zone) {
                             std::string name = zone.param;
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

}  // namespace
