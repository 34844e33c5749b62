// The real-time clock: the host's local time, or a fake clock that tests set and
// that DosDelay advances at once.
#include "pc/host/VirtualPc.h"
#include "pc/host/Host.h"
#include "pc/Dos.h"
#include <time.h>
#include <unistd.h>

namespace {
bool gFake = false;
int64_t gFakeMs = 0;     // milliseconds since 1970-01-01 00:00 (taken as local time)
// Total of the delays asked for, on the real clock as well as the fake one. Setting or advancing
// the clock leaves it alone.
int64_t gDelayed = 0;

// Counts years from March, so a leap day falls at the end of its year, and works in eras of 400
// years, or 146097 days. For 2000-03-01 the era is 5 and the day within it 0, giving 5 * 146097 -
// 719468 = 11017 days since 1970-01-01.
int64_t DaysFromCivil(int y, int m, int d) {   // proleptic Gregorian
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
// The inverse of DaysFromCivil. Day 0 becomes 719468, era 4, year 369 of the era, day 306 counted
// from March; that is month index 10, so January 1st, and the year goes up by one to 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = (int)(doy - (153 * mp + 2) / 5 + 1);
    m = (int)(mp < 10 ? mp + 3 : mp - 9);
    y = (int)(yoe + era * 400 + (m <= 2));
}
}  // namespace

void HostResetClock() { gFake = false; gFakeMs = 0; gDelayed = 0; }
void VpcSetClock(int year, int month, int day, int hour, int minute, int second, int hundredths) {
    gFake = true;
    gFakeMs = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL + hundredths * 10LL;
}
void VpcAdvanceClock(int64_t ms) { gFakeMs += ms; }
void VpcUseRealClock() { gFake = false; }
bool VpcFakeClock() { return gFake; }
int64_t VpcDelayedMs() { return gDelayed; }
int VpcMsToNextSecond() {
    // On an exact second this gives 1000, not 0, so a caller that waits this long moves on to the
    // next second.
    if (gFake) return (int)(1000 - gFakeMs % 1000);
    struct timespec ts; clock_gettime(CLOCK_REALTIME, &ts);
    return (int)(1000 - ts.tv_nsec / 1000000);
}

DosDate DosGetDate() {
    DosDate r;
    if (gFake) {
        int64_t days = gFakeMs / 86400000LL;
        int y, m, d; CivilFromDays(days, y, m, d);
        r.Year = (uint16_t)y; r.Month = (uint8_t)m; r.Day = (uint8_t)d;
        // Sunday is 0, so day 0 gives 11 % 7 = 4, Thursday. Adding 11 rather than 4 keeps the sum
        // positive for days before 1970, where days % 7 can be as low as -6.
        r.DayOfWeek = (uint8_t)(((days % 7) + 11) % 7);   // 1970-01-01 was a Thursday
        return r;
    }
    time_t t = time(nullptr); struct tm tm; localtime_r(&t, &tm);
    r.Year = (uint16_t)(tm.tm_year + 1900); r.Month = (uint8_t)(tm.tm_mon + 1);
    r.Day = (uint8_t)tm.tm_mday; r.DayOfWeek = (uint8_t)tm.tm_wday;
    return r;
}

DosTime DosGetTime() {
    DosTime r;
    if (gFake) {
        int64_t ms = gFakeMs % 86400000LL;
        r.Hour = (uint8_t)(ms / 3600000); r.Minute = (uint8_t)(ms / 60000 % 60);
        r.Second = (uint8_t)(ms / 1000 % 60); r.Hundredths = (uint8_t)(ms / 10 % 100);
        return r;
    }
    struct timespec ts; clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm; localtime_r(&ts.tv_sec, &tm);
    r.Hour = (uint8_t)tm.tm_hour; r.Minute = (uint8_t)tm.tm_min; r.Second = (uint8_t)tm.tm_sec;
    r.Hundredths = (uint8_t)(ts.tv_nsec / 10000000);
    return r;
}

void DosDelay(uint16_t ms) {
    gDelayed += ms;
    if (gFake) { gFakeMs += ms; VpcTerminalPump(); VpcCheckSignals(); VpcDeliverInterrupts(); return; }
    // The delay is a wait on the lines and the terminal, in steps of at most 5 ms so
    // that the local screen keeps being drawn: a program pacing its polls with short
    // delays (the RIP probe) makes one system call a poll, and the line's next poll
    // knows from a wait that found nothing that there is nothing to read. Once input
    // has come, the rest of the delay is only slept: what came waits for the program.
    HostFlushLines();   // what was sent before the delay is not held back by it
    struct timespec end; clock_gettime(CLOCK_MONOTONIC, &end);
    int64_t endNs = end.tv_sec * 1000000000LL + end.tv_nsec + ms * 1000000LL;
    bool watch = true;
    for (;;) {
        struct timespec now; clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t left = endNs - (now.tv_sec * 1000000000LL + now.tv_nsec);
        if (left <= 0) break;
        int64_t stepNs = left > 5000000 ? 5000000 : left;
        if (watch) {
            if (HostWaitInputsNs(stepNs)) watch = false;
        } else {
            struct timespec step = {0, (long)stepNs};
            nanosleep(&step, nullptr);
        }
        VpcTerminalPump();
        VpcCheckSignals();
        VpcDeliverInterrupts();
    }
}
