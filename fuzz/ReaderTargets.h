// The kit's readers of outside files, each run on a given file's bytes on a fresh
// virtual PC. Shared by the fuzz targets (fuzz/*.cpp) and the unit test that
// replays their corpus (tests/unit/DropFileCorpusTest.cpp).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include "pc/host/VirtualPc.h"
#include "doorkit/Config.h"
#include "doorkit/DropFile.h"
#include "doorkit/DoorState.h"
#include "serial/Port.h"
#include "tests/support/RemoteCall.h"

struct ReaderTarget {
    const char* Kind;       // folder name under tests/fixtures/dropfiles/ and fuzz/corpus/
    const char* FileName;   // the name the reader looks for, in the current directory
    uint8_t BbsType;        // 0: the configuration reader instead of ReadDropFile
};

inline const ReaderTarget ReaderTargets[] = {
    {"config", "node1.dat", 0},
    {"hostinfo", "info.1", 1},
    {"pcb12", "PCBOARD.SYS", 4},
    {"pcb15", "PCBOARD.SYS", 6},
    {"dorinfo", "DORINFO1.DEF", 7},
    {"chain", "CHAIN.TXT", 5},
    {"infobbs", "INFO.BBS", 8},
    {"callinfo", "CALLINFO.BBS", 9},
    {"doorsys", "DOOR.SYS", 11},
    {"sfdoors", "SFDOORS.DAT", 12},
    {"jumper", "JUMPER.DAT", 13},
    {"tribbs", "TRIBBS.SYS", 14},
};

inline const ReaderTarget* FindReaderTarget(const std::string& kind) {
    for (const ReaderTarget& t : ReaderTargets)
        if (kind == t.Kind) return &t;
    return nullptr;
}

struct ReaderOutcome {
    bool Ended = false;   // the reader ended the program (a start-up error)
    int ExitCode = 0;
    // Empty when the door state keeps its invariants, else what broke.
    std::string Broken;
};

// What must hold whatever the file said.
inline std::string DoorStateBroken(bool afterDropFile) {
    const DoorStateRecord& d = DoorState;
    if (d.UserFirstName.Len > 30 || d.UserLastName.Len > 30) return "user name wider than its field";
    if (d.SysopFirstName.Len > 30 || d.SysopLastName.Len > 30) return "sysop name wider than its field";
    if (d.BbsName.Len > 70) return "BBS name wider than its field";
    if (!afterDropFile) return "";
    if (d.NodeNumber == 0) return "node 0 after the reader";
    if ((int32_t)d.MinutesAllowed > (int32_t)d.MaxTime) return "minutes above MaxTime";
    for (int i = 0; i < d.UserFirstName.Len; ++i)
        if (d.UserFirstName[i] >= 'a' && d.UserFirstName[i] <= 'z') return "first name not upper case";
    for (int i = 0; i < d.UserLastName.Len; ++i)
        if (d.UserLastName[i] >= 'a' && d.UserLastName[i] <= 'z') return "last name not upper case";
    return "";
}

// A fresh machine and door state, the bytes written as the target's file in the
// current directory, then the reader. The local logon never runs: type 1 is only
// used with the host info file present.
inline ReaderOutcome RunReaderTarget(const ReaderTarget& t, const uint8_t* data, size_t size) {
    VpcReset(true);
    VpcSetClock(2026, 1, 5, 12, 0, 0);
    VpcSetArgs({"1"});
    FreshDoorState();
    PortLayer = PortLayerState();
    ConfigKeyHook = nullptr;
    ReaderOutcome out;
    if (FILE* f = std::fopen(t.FileName, "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        out.Broken = "cannot write the input file";
        return out;
    }
    try {
        if (t.BbsType == 0) ReadDoorConfig("node1.dat");
        else ReadDropFile(t.BbsType);
    } catch (const ProgramEnded& e) {
        out.Ended = true;
        out.ExitCode = e.Code;
    }
    std::remove(t.FileName);
    if (!out.Ended) out.Broken = DoorStateBroken(t.BbsType != 0);
    else if (out.ExitCode != 0) out.Broken = "start-up error with a nonzero exit code";
    return out;
}
