// The square's daily state: korvelsq.dat (one record) and korveld.dat (day stamp).
#pragma once
#include <stdint.h>

enum : int { SquareDayRecordSize = 406, SquareDayPlayers = 150 };

struct SquareDayRecord {
    uint8_t Bytes[SquareDayRecordSize];   // 0: length, 1..255: LordDirectory, 256..405: VisitedToday
};
enum : int { OffLordDirectory = 0, OffVisitedToday = 256 };

void CheckNewDay();
void CheckShopsClosed();
