// Placeholder bodies until the lock files land.
#include "game/PlayerRecord.h"
#include "pc/Dos.h"

bool FileExists(const char* name) { uint16_t a; return DosGetAttributes(name, a) == 0 && !(a & (AttrDirectory | AttrVolume)); }
void DeleteIfExists(const char* name) { if (FileExists(name)) DosDelete(name); }
Str LockFileName(const Str& name) { Str r(name); if (r.Len) r[r.Len - 1] = 'X'; return r; }
void AcquireFileLock(const Str&, bool) {}
void ReleaseFileLock(const Str&) {}
