// libFuzzer target for the module's readers of LORD's files and its own, chosen when
// built: -DFUZZ_KIND='"info"' (info.1), "player" (player.dat), "square" (korvelsq.dat),
// "day" (korveld.dat) or "list" (3RDPARTY.DAT at CONFIG). The input is the whole file;
// every other file of the small LORD directory is sound. The whole program runs on a
// fresh virtual PC with a local call whose keys enter the square, pray and leave (a
// CONFIG run types Enter and Q), and when the keys run out the caller is taken to have
// hung up. Whatever the file said, the program must end with exit code 0 and leave
// nothing lost or corrupted:
//   - player.dat keeps its length, and only the player's record changes, and only in
//     the fields a visit changes;
//   - korvelsq.dat is 406 bytes (or absent) and keeps the day flags other players had;
//   - korveld.dat's first line is today's stamp when the day file was fuzzed;
//   - 3RDPARTY.DAT is the old list, or ends with the module's two lines;
//   - no lock file or half-written file is left.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "pc/host/VirtualPc.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "doorkit/Door.h"
#include "doorkit/DoorState.h"
#include "doorkit/Config.h"
#include "serial/Port.h"
#include "game/Game.h"
#include "game/PlayerRecord.h"
#include "game/DailyState.h"
#include "tests/support/RemoteCall.h"

#ifndef FUZZ_KIND
#error "build with -DFUZZ_KIND='\"kind\"'"
#endif

void ProgramStart();

namespace {
const int Players = 4;
const int Record = 2;
const int Visited[] = {0, 3};     // other players already in the square today
const char Today[] = "2060";      // 2026 + 12 + 22, the fake clock's date

std::string gScratch, gHome, gKind;

std::string Slurp(const char* name) {
    std::string s;
    if (FILE* f = std::fopen(name, "rb")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
        std::fclose(f);
    }
    return s;
}
bool Exists(const char* name) { struct stat st; return stat(name, &st) == 0; }
void Spit(const char* name, const std::string& bytes) {
    FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "%s file: %s\n", gKind.c_str(), what.c_str());
    std::abort();
}

std::string PlayerFile() {
    std::string all;
    for (int r = 0; r < Players; ++r)
        for (int i = 0; i < PlayerRecordSize; ++i) all += (char)(0x5A + r * 41 + i * 7);
    for (int r = 0; r < Players; ++r) {
        // 1000 gold, 100 experience, 50 of 100 hit points: enough for every building.
        const uint32_t gold = 1000, exp = 100;
        char* p = &all[r * PlayerRecordSize];
        std::memcpy(p + OffGold, &gold, 4);
        std::memcpy(p + OffExperience, &exp, 4);
        p[OffHitPoints] = 50; p[OffHitPoints + 1] = 0;
        p[OffMaxHitPoints] = 100; p[OffMaxHitPoints + 1] = 0;
    }
    return all;
}

std::string SquareFile() {
    std::string b(SquareDayRecordSize, '\0');
    for (int r : Visited) b[OffVisitedToday + r] = 1;
    return b;
}

// Byte offsets of a record that a visit may change.
bool VisitMayChange(int i) {
    return (i >= OffHitPoints && i < OffHitPoints + 2) || (i >= OffGold && i < OffGold + 4) ||
           (i >= OffDefense && i < OffDefense + 2) || (i >= OffCharm && i < OffCharm + 2) ||
           (i >= OffExperience && i < OffExperience + 4) ||
           (i >= OffDeathKnightSkill && i <= OffThievingSkill);
}

// record -1: whichever one record the module took as the player's.
void CheckPlayers(const std::string& before, int record) {
    std::string after = Slurp("player.dat");
    if (after.size() != before.size()) Broken("player.dat changed its length");
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        int r = (int)(i / PlayerRecordSize), at = (int)(i % PlayerRecordSize);
        if (record < 0) record = r;
        if (r != record) Broken("record " + std::to_string(r) + " of player.dat changed");
        if (!VisitMayChange(at)) Broken("byte " + std::to_string(at) + " of the record changed");
    }
}

void CheckSquare(const std::string& before, bool flagsKept) {
    if (!Exists("korvelsq.dat")) return;
    std::string after = Slurp("korvelsq.dat");
    if ((int)after.size() != SquareDayRecordSize) Broken("korvelsq.dat is " + std::to_string(after.size()) + " bytes");
    if (!flagsKept) return;
    for (int r = 0; r < 150; ++r) {
        if (r == Record) continue;
        size_t at = OffVisitedToday + r;
        if (at < before.size() && before[at] == 1 && after[at] != 1)
            Broken("the day flag of record " + std::to_string(r) + " was lost");
    }
}

// Lock files (…X), pending replacements (…N) and the list's side files; the whole
// directory is emptied for the next input.
void CheckLeftoversAndClear() {
    std::string left;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string low;
            for (char c : n) low += (char)std::tolower((unsigned char)c);
            size_t dot = low.rfind('.');
            std::string ext = dot == std::string::npos ? "" : low.substr(dot);
            if (ext == ".dax" || ext == ".dan" || ext == ".new" || ext == ".old" || ext == ".bak") left += n + " ";
            unlink(n.c_str());
        }
        closedir(d);
    }
    if (!left.empty()) Broken("left behind: " + left);
}

int RunProgram(const std::vector<std::string>& args, const std::string& keys) {
    VpcSetArgs(args);
    VpcTypeKeys(keys);
    int idle = 0;
    VpcSetIntHandler(0x28, [&](Registers&) {
        if (VpcKeysWaiting()) return;
        // Out of keys: the caller is gone. A program that keeps waiting after that
        // would be a hang; the counter catches it.
        if (++idle == 1) HandleCarrierLoss();
        if (idle > 100000) DosHalt(99);
    });
    return VpcRun(ProgramStart);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gKind = FUZZ_KIND;
    if (gKind != "info" && gKind != "player" && gKind != "square" && gKind != "day" && gKind != "list") {
        std::fprintf(stderr, "unknown game file %s\n", FUZZ_KIND);
        std::abort();
    }
    char tmpl[] = "/tmp/korvel-fuzz-XXXXXX";
    char here[4096];
    if (!mkdtemp(tmpl) || !getcwd(here, sizeof here)) { std::perror("scratch directory"); std::abort(); }
    gScratch = tmpl;
    gHome = here;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (chdir(gScratch.c_str()) != 0) std::abort();
    std::string input((const char*)data, size);
    VpcReset(true);
    VpcSetClock(2026, 12, 22, 12, 0, 0);
    VpcSetProgramDir(gScratch);
    FreshDoorState();
    PortLayer = PortLayerState();
    ConfigKeyHook = nullptr;

    std::string players = PlayerFile(), square = SquareFile();
    std::string info = std::to_string(Record) + "\r\n3\r\n0\r\n0\r\n60\r\n`%Bob\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
    std::string list = "; modules\r\nC:\\IGM\\OTHER *\r\n`2Other\r\n";
    if (gKind == "info") info = input;
    if (gKind == "player") players = input;
    if (gKind == "square") square = input;
    if (gKind == "list") {
        list = input;
        square = std::string(SquareDayRecordSize, '\0');
        std::string dir = VpcDosPath(gScratch) + "\\";
        square[0] = (char)dir.size();
        std::memcpy(&square[1], dir.data(), dir.size());
    }
    Spit("node1.dat", "BBSTYPE LOCAL\r\n");
    Spit("info.1", info);
    Spit("player.dat", players);
    Spit("korvelsq.dat", square);
    Spit("korveld.dat", gKind == "day" ? input : std::string(Today) + "\r\n");
    Spit("3RDPARTY.DAT", list);

    int code = gKind == "list" ? RunProgram({"CONFIG"}, "\rq") : RunProgram({"1"}, "yAD RR ");
    if (code != 0) Broken("exit code " + std::to_string(code));

    if (gKind == "list") {
        std::string after = Slurp("3RDPARTY.DAT");
        std::string tail = VpcDosPath(gScratch) + "\\KORVELSQ *\r\n`@Korvel Square\r\n";
        if (after != list && (after.size() < tail.size() || after.compare(after.size() - tail.size(), tail.size(), tail) != 0))
            Broken("3RDPARTY.DAT is neither the old list nor ends with the entry");
        CheckSquare(square, false);
    } else {
        // The player's record is the one info.1 names; with a fuzzed info.1 that is
        // whatever the module made of it, so any single record may change.
        CheckPlayers(players, gKind == "info" ? -1 : Record);
        CheckSquare(square, gKind != "day");
        // A stamp that already matched is left as it was, line end and all.
        if (gKind == "day") {
            std::string day = Slurp("korveld.dat");
            size_t end = day.find_first_of("\r\n\x1a");
            if (day.substr(0, end) != Today) Broken("korveld.dat does not hold today's stamp");
        }
    }
    CheckLeftoversAndClear();
    if (chdir(gHome.c_str()) != 0) std::abort();
    return 0;
}
