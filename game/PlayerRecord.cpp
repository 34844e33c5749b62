// player.dat: the visiting player's record read under the lock and written back
// over the record it came from.
#include "game/PlayerRecord.h"
#include "game/Game.h"
#include "game/LockFile.h"
#include "game/Reports.h"
#include "base/Number.h"
#include "pc/Dos.h"

namespace {
// Set once the player's record is in memory: only then may the exit step write
// it back, and only over the record it came from.
bool PlayerLoaded = false;
}  // namespace

void ForgetPlayer() { PlayerLoaded = false; }
bool PlayerIsLoaded() { return PlayerLoaded; }

void LoadPlayer() {
    // Without the lock the record could be read half written, and nothing read
    // could be written back: the visit does not start. Reported already.
    if (!AcquireFileLock("player.dat", true)) DosHalt(0);
    int16_t h = DosOpen("player.dat", OpenRead);
    if (h < 0) {
        ReleaseFileLock("player.dat");
        ReportBadCall("player.dat could not be read!");
    }
    int32_t size = DosSeek(h, 0, SeekEnd);
    int32_t at = (int32_t)RecordNumber * PlayerRecordSize;
    bool whole = size >= at + PlayerRecordSize && DosSeek(h, at, SeekStart) == at &&
                 DosRead(h, Player.Bytes, PlayerRecordSize) == PlayerRecordSize;
    DosClose(h);
    ReleaseFileLock("player.dat");
    if (!whole) {
        Str t("Record ");
        t.Append(DecimalText(RecordNumber));
        t.Append(" is not in player.dat!");
        ReportBadCall(t);
    }
    PlayerLoaded = true;
}

void SavePlayer() {
    if (!PlayerLoaded) {
        // Never loaded: nothing of player.dat is touched. A player.dat that was
        // missing gets the same report again, as the start gave it.
        if (!FileExists("player.dat")) AcquireFileLock("player.dat", true);
        return;
    }
    bool written = AcquireFileLock("player.dat", true);
    if (written) {
        int16_t h = DosOpen("player.dat", OpenReadWrite);
        int32_t at = (int32_t)RecordNumber * PlayerRecordSize;
        written = h >= 0 && DosSeek(h, at, SeekStart) == at &&
                  DosWrite(h, Player.Bytes, PlayerRecordSize) == PlayerRecordSize;
        if (h >= 0 && DosClose(h) != 0) written = false;
        ReleaseFileLock("player.dat");
        // Committed once the lock is let go, so no other node waits on this disk's
        // commit; the day flag is written only after it (SaveOnExit).
        if (written) written = CommitFile("player.dat");
    }
    // A visit whose changes did not reach the file is not passed off as saved.
    if (!written) ReportFileTrouble("player.dat could not be written!");
}
