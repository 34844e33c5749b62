// The square's daily state: korvelsq.dat (one record) and korveld.dat (day stamp).
#pragma once
#include <stdint.h>
#include "base/Text.h"

// korvelsq.dat's layout. These constants define a file format that every node over one
// directory shares, of whatever build: never change a size or an offset here. A node
// that finds a file of another length rewrites it whole from the copy it read at its
// start, so growing the record in one build would make nodes of the old and the new
// build undo each other's day flags; how a layout may grow is written down in
// docs/ARCHITECTURE.md ("File layouts and how one may grow"). The test tools keep their
// own copy of it (tools/PlayerLayout.h, printed by `lordstub layout`).
enum : int { SquareDayRecordSize = 406, SquareDayPlayers = 150 };

struct SquareDayRecord {
    uint8_t Bytes[SquareDayRecordSize];   // 0: length, 1..255: LordDirectory, 256..405: VisitedToday
};
enum : int { OffLordDirectory = 0, OffVisitedToday = 256 };

void CheckNewDay();
void CheckShopsClosed();
// A new day's files prepared by any node and never put in (KORVELSQ.Pnn beside
// korvelsq.dat, KORVELD.Pnn beside korveld.dat: a node that stopped before it took the
// square's lock), deleted. A node's own are otherwise made afresh at its next new day.
void DeletePreparedDayFiles();

// The exit step's part: under the lock, reads korvelsq.dat again and writes in place
// only this player's raised flag and the LORD directory (other nodes' flags set
// meanwhile stay); a missing or short file is replaced whole. SquareDay then holds
// what was written. A file that cannot be written is reported.
void SaveSquareDay();

// The day stamp of a date: year + month + day as decimal text. A plain sum, so
// different dates share a stamp; stored korveld.dat files depend on exactly this.
Text<11> DayStampText(uint16_t year, uint8_t month, uint8_t day);
// The current directory with one trailing backslash ("C:\LORD" gives "C:\LORD\").
Str CurrentLordDirectory();
void SetLordDirectory(SquareDayRecord& rec, const Str& dir);
Str LordDirectoryOf(const SquareDayRecord& rec);

// Replacing a small data file whole, so that an end part-way never leaves a torn
// file: the data goes to this node's pending file (the extension made "N" and the
// node number in two hex digits: korvelsq.dat on node 1 uses KORVELSQ.N01), which
// then takes the old file's place. Each node has its own, so two writers never
// write into one pending file. Returns false when the data did not reach the file;
// the old file then stays as it was.
// Each step is committed to the disk before the next, so a power cut leaves the old
// file or the new one, never a name holding nothing.
Str PendingFileName(const Str& name);
bool ReplaceFileWhole(const Str& name, const uint8_t* data, uint16_t size);
// The two halves of ReplaceFileWhole, for a caller that must write something else
// between them: the data written and committed under the pending name (false, and
// no pending file left, when it did not reach the disk); then the pending file put
// in the data file's place.
bool WritePendingFile(const Str& name, const uint8_t* data, uint16_t size);
bool PutPendingInPlace(const Str& name);
// Pending files of any node left over by an end between writing and renaming: a
// complete one (exactly wholeSize bytes; or, with wholeSize 0, text ending in CR LF)
// takes the data file's place, anything else is deleted.
void SettlePendingFiles(const Str& name, uint16_t wholeSize);
