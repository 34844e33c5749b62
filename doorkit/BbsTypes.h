// The BBS types the kit knows: one row each, and the only list of them. The
// configuration takes its BBSTYPE words from here, the drop-file dispatcher its
// readers, and the tools (tools/bbsstub --list, the fuzz targets, the end-to-end
// scripts through bbsstub) their formats. A new drop-file format is a reader and
// one row.
//
// Each row: X(Name, Code, Kind, Word, OtherWord, DropFile, Reader)
//   Name      the enum name of the code (BbsTypeCode)
//   Code      the value of DoorState.BbsType
//   Kind      the format's short name: bbsstub's FORMAT, the folder under
//             tests/fixtures/dropfiles/ and fuzz/corpus/, the fuzz target fuzz_<kind>
//   Word      the BBSTYPE word that selects it; OtherWord a second one, or nullptr
//   DropFile  the file the BBS writes, as named for node 1 (the DORINFO reader puts
//             in the node number); nullptr when there is none
//   Reader    the reader, given no argument or the code
// The readers are only named here; a user that does not expand that column (the
// tools) needs none of the kit.
#pragma once
#include <stdint.h>

#define KORVEL_BBS_TYPES(X)                                                                          \
    X(BbsLocal,    1,  "local",    "LOCAL",    nullptr,   nullptr,        LocalLogon)      \
    X(BbsQuick,    3,  "quick",    "QUICK",    nullptr,   "DORINFO1.DEF", ReadDorinfo)     \
    X(BbsPcb12,    4,  "pcb12",    "PCB12",    nullptr,   "PCBOARD.SYS",  ReadPcbSys12)    \
    X(BbsWwiv,     5,  "chain",    "WWIV",     nullptr,   "CHAIN.TXT",    ReadChainTxt)    \
    X(BbsPcb15,    6,  "pcb15",    "PCB15",    nullptr,   "PCBOARD.SYS",  ReadPcbSys14)    \
    X(BbsRbbs,     7,  "dorinfo",  "RBBS",     "RBBS16+", "DORINFO1.DEF", ReadDorinfo)     \
    X(BbsPhoenix,  8,  "infobbs",  "PHOENIX",  nullptr,   "INFO.BBS",     ReadInfoBbs)     \
    X(BbsCallinfo, 9,  "callinfo", "CALLINFO", nullptr,   "CALLINFO.BBS", ReadCallinfoBbs) \
    X(BbsPcb14,    10, "pcb14",    "PCB14",    nullptr,   "PCBOARD.SYS",  ReadPcbSys14)    \
    X(BbsDoorSys,  11, "doorsys",  "DOORSYS",  "WC30",    "DOOR.SYS",     ReadDoorSys)     \
    X(BbsSpitfire, 12, "sfdoors",  "SPITFIRE", nullptr,   "SFDOORS.DAT",  ReadSfdoorsDat)  \
    X(Bbs2am,      13, "jumper",   "2AM",      nullptr,   "JUMPER.DAT",   ReadJumperDat)   \
    X(BbsTribbs,   14, "tribbs",   "TRIBBS",   nullptr,   "TRIBBS.SYS",   ReadTribbsSys)

#define KORVEL_BBS_TYPE_ENUM(name, code, kind, word, other, file, reader) name = code,
enum BbsTypeCode : uint8_t {
    BbsNone = 0,   // no reader: what the dispatcher is given once LORD's info file was read
    KORVEL_BBS_TYPES(KORVEL_BBS_TYPE_ENUM)
};
#undef KORVEL_BBS_TYPE_ENUM
