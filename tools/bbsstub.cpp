// A stand-in for the BBS: writes the drop file of one of the BBS types the door
// kit reads (or LORD's info file for the node) from a few options, the way the
// BBS software would before it starts the door.
//
//   bbsstub FORMAT [--dir DIR] [--node N] [--name "FIRST LAST"] [--port N]
//           [--baud N] [--locked N] [--minutes N] [--graphics plain|ansi|rip]
//           [--security N] [--sysop "FIRST LAST"] [--bbs NAME] [--record N]
//   bbsstub --list
//
// FORMAT: the short name of a BBS type in the kit's table (doorkit/BbsTypes.h),
// or hostinfo. Port 0 or speed 0 make a local call. The BBSTYPE word that reads
// each file is printed with the file written. --list prints the table's formats,
// one line each: FORMAT BBSTYPE-WORD DROP-FILE (the file as named for node 1);
// the scripts and the fuzz build take the list of formats from it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "doorkit/BbsTypes.h"

namespace {

struct Call {
    std::string Dir = ".";
    int Node = 1;
    std::string First = "John", Last = "Public";
    int Port = 1;
    long Baud = 19200;
    long Locked = 0;
    int Minutes = 30;
    std::string Graphics = "ansi";
    int Security = 50;
    std::string SysopFirst = "Tervin", SysopLast = "Wendle";
    std::string Bbs = "Tervins World BBS";
    int Record = 0;

    std::string Name() const { return Last.empty() ? First : First + " " + Last; }
    std::string Sysop() const { return SysopLast.empty() ? SysopFirst : SysopFirst + " " + SysopLast; }
    bool Local() const { return Port == 0 || Baud == 0; }
    bool Ansi() const { return Graphics != "plain"; }
    bool Rip() const { return Graphics == "rip"; }
};

void SplitWords(const std::string& full, std::string& first, std::string& last) {
    size_t space = full.find(' ');
    first = full.substr(0, space);
    last = space == std::string::npos ? "" : full.substr(space + 1);
}

std::string Path(const Call& c, const std::string& name) { return c.Dir + "/" + name; }

// Lines numbered from 1; the lines a format does not fill stay empty.
void WriteLines(const std::string& path, std::map<int, std::string> lines) {
    int last = lines.empty() ? 0 : lines.rbegin()->first;
    std::ofstream out(path, std::ios::binary);
    for (int n = 1; n <= last; ++n) out << lines[n] << "\r\n";
    if (!out) { std::perror(path.c_str()); std::exit(1); }
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    if (!out) { std::perror(path.c_str()); std::exit(1); }
}

void Put(std::vector<uint8_t>& rec, int offset, const std::string& text, int width) {
    for (int i = 0; i < width; ++i) rec[offset + i] = i < (int)text.size() ? (uint8_t)text[i] : ' ';
}

// Microsoft Binary Format single, as BASIC-era BBS software writes it.
void PutMbf(std::vector<uint8_t>& rec, int offset, double v) {
    if (v == 0) { for (int i = 0; i < 4; ++i) rec[offset + i] = 0; return; }
    int e;
    double m = std::frexp(std::fabs(v), &e);
    uint32_t mant = (uint32_t)std::lround(m * (1 << 24));
    if (mant >= (1u << 24)) { mant >>= 1; ++e; }
    mant &= 0x7FFFFF;
    if (v < 0) mant |= 0x800000;
    rec[offset] = (uint8_t)mant;
    rec[offset + 1] = (uint8_t)(mant >> 8);
    rec[offset + 2] = (uint8_t)(mant >> 16);
    rec[offset + 3] = (uint8_t)(e + 128);
}

std::string N(long v) { return std::to_string(v); }

std::string Dorinfo(const Call& c) {
    std::string name = "DORINFO" + N(c.Node) + ".DEF";
    std::string speed = c.Local() ? "0 BAUD,N,8,1" : N(c.Baud) + " BAUD,N,8,1";
    WriteLines(Path(c, name), {{1, c.Bbs}, {2, c.SysopFirst}, {3, c.SysopLast}, {4, "COM" + N(c.Port)},
                               {5, speed}, {6, "0"}, {7, c.First}, {8, c.Last}, {9, "Springfield"},
                               {10, c.Ansi() ? "1" : "0"}, {11, N(c.Security)}, {12, N(c.Minutes)}});
    return name;
}

std::string Pcb12(const Call& c) {
    std::vector<uint8_t> rec(128, ' ');
    Put(rec, 10, c.Local() ? "Local" : N(c.Baud), 2);
    Put(rec, 14, c.Name(), 25);
    rec[57] = c.Ansi() ? '1' : '0';
    // The door gets (time allowed - (now - logon time)) seconds.
    PutMbf(rec, 72, 36000);
    PutMbf(rec, 76, c.Minutes * 60.0);
    PutMbf(rec, 80, 36000);
    WriteBytes(Path(c, "PCBOARD.SYS"), rec);
    return "PCBOARD.SYS";
}

std::string Pcb14(const Call& c, bool pcb15) {
    std::vector<uint8_t> rec(128, ' ');
    rec[11] = c.Ansi() ? 'Y' : 'N';
    Put(rec, 13, c.Local() ? "" : N(c.Baud), 5);
    Put(rec, 18, c.Local() ? "Local" : "", 5);
    Put(rec, 25, c.First, 15);
    Put(rec, 84, c.Name(), 25);
    rec[109] = (uint8_t)c.Minutes;
    rec[110] = (uint8_t)(c.Minutes >> 8);
    rec[125] = (uint8_t)('0' + c.Port % 10);
    rec[127] = pcb15 && c.Rip() ? 0x02 : 0x00;
    WriteBytes(Path(c, "PCBOARD.SYS"), rec);
    return "PCBOARD.SYS";
}

std::string Chain(const Call& c) {
    WriteLines(Path(c, "CHAIN.TXT"),
               {{1, "1"}, {2, c.Name()}, {3, c.First}, {5, "25"}, {6, "M"}, {11, N(c.Security)},
                {14, c.Ansi() ? "1" : "0"}, {15, c.Local() ? "0" : "1"}, {16, N(c.Minutes * 60L) + ".00"},
                {20, N(c.Local() ? 0 : c.Baud)}, {21, N(c.Port)}, {22, c.Bbs}, {23, c.Sysop()}});
    return "CHAIN.TXT";
}

std::string InfoBbs(const Call& c) {
    WriteLines(Path(c, "INFO.BBS"),
               {{1, c.Name()}, {2, N(c.Baud)}, {3, N(c.Port)}, {4, N(c.Security)},
                {5, c.Local() ? "TRUE" : "FALSE"}, {6, ""}, {7, N(c.Minutes)},
                {8, c.Ansi() ? "TRUE" : "FALSE"}, {9, ""}});
    return "INFO.BBS";
}

std::string Callinfo(const Call& c) {
    WriteLines(Path(c, "CALLINFO.BBS"),
               {{1, c.Name()}, {4, N(c.Security)}, {5, N(c.Minutes)}, {6, c.Ansi() ? "COLOR" : "MONO"},
                {28, c.Local() ? "LOCAL" : "REMOTE"}, {29, "COM" + N(c.Port)}, {31, N(c.Baud)}});
    return "CALLINFO.BBS";
}

std::string DoorSys(const Call& c) {
    WriteLines(Path(c, "DOOR.SYS"),
               {{1, "COM" + N(c.Local() ? 0 : c.Port) + ":"}, {2, N(c.Baud)}, {3, "8"}, {4, N(c.Node)},
                {5, N(c.Local() ? 0 : c.Baud)}, {10, c.Name()}, {15, N(c.Security)},
                {18, N(c.Minutes * 60L)}, {19, N(c.Minutes)},
                {20, c.Rip() ? "RIP" : c.Ansi() ? "GR" : "NG"}});
    return "DOOR.SYS";
}

std::string Sfdoors(const Call& c) {
    WriteLines(Path(c, "SFDOORS.DAT"),
               {{1, "1"}, {2, c.Name()}, {3, c.First}, {5, N(c.Baud)}, {6, N(c.Local() ? 0 : c.Port)},
                {7, N(c.Minutes)}, {10, c.Ansi() ? "TRUE" : "FALSE"}, {11, N(c.Security)}});
    return "SFDOORS.DAT";
}

std::string Jumper(const Call& c) {
    WriteLines(Path(c, "JUMPER.DAT"),
               {{1, "1"}, {2, c.Bbs}, {3, c.SysopFirst}, {4, c.SysopLast}, {5, c.First}, {6, c.Last},
                {8, N(c.Minutes)}, {9, N(c.Local() ? 0 : c.Port)}, {10, N(c.Local() ? 0 : c.Baud)},
                {15, c.Ansi() ? "TRUE" : "FALSE"}, {16, c.Ansi() ? "TRUE" : "FALSE"}});
    return "JUMPER.DAT";
}

std::string Tribbs(const Call& c) {
    long port = c.Local() ? 0 : c.Port;
    long baud = c.Local() ? 0 : c.Baud;
    WriteLines(Path(c, "TRIBBS.SYS"),
               {{1, "1"}, {2, c.Name()}, {6, c.Ansi() ? "Y" : "N"}, {7, N(c.Minutes)}, {11, N(c.Node)},
                {12, N(port)}, {13, N(baud)}, {14, N(c.Local() ? 0 : (c.Locked ? c.Locked : baud))},
                {15, c.Bbs}});
    return "TRIBBS.SYS";
}

std::string HostInfo(const Call& c) {
    std::string name = "info." + N(c.Node);
    WriteLines(Path(c, name),
               {{1, N(c.Record)}, {2, c.Rip() ? "5" : c.Ansi() ? "3" : "1"}, {3, "0"}, {4, "0"},
                {5, N(c.Minutes)}, {6, "`%" + c.Name()}, {7, "0"}, {8, "0"},
                {9, N(c.Local() ? 0 : c.Port)}, {10, N(c.Local() ? 0 : c.Baud)}, {11, N(c.Locked)}});
    return name;
}

// The writer of each format of the kit's table, by its short name. A row of the
// table with a drop file and no writer here is refused when it is asked for.
const std::map<std::string, std::function<std::string(const Call&)>>& Writers() {
    static const std::map<std::string, std::function<std::string(const Call&)>> w = {
        {"quick", Dorinfo},
        {"dorinfo", Dorinfo},
        {"pcb12", Pcb12},
        {"pcb14", [](const Call& c) { return Pcb14(c, false); }},
        {"pcb15", [](const Call& c) { return Pcb14(c, true); }},
        {"chain", Chain},
        {"infobbs", InfoBbs},
        {"callinfo", Callinfo},
        {"doorsys", DoorSys},
        {"sfdoors", Sfdoors},
        {"jumper", Jumper},
        {"tribbs", Tribbs},
    };
    return w;
}

struct Format { std::string Name, BbsType, DropFile; std::function<std::string(const Call&)> Write; };

std::function<std::string(const Call&)> WriterOf(const char* kind) {
    auto it = Writers().find(kind);
    if (it != Writers().end()) return it->second;
    return [kind](const Call&) -> std::string {
        std::fprintf(stderr, "bbsstub: no writer for the format %s\n", kind);
        std::exit(1);
    };
}

// The kit's BBS types that have a drop file, in the table's order, then LORD's
// info file, which any BBS type reads when it is there.
const std::vector<Format>& Formats() {
#define KORVEL_BBS_TYPE_FORMAT(name, code, kind, word, other, file, reader) \
    if (file) f.push_back({kind, word, file ? file : "", WriterOf(kind)});
    static const std::vector<Format> formats = [] {
        std::vector<Format> f;
        KORVEL_BBS_TYPES(KORVEL_BBS_TYPE_FORMAT)
        f.push_back({"hostinfo", "(any)", "", HostInfo});
        return f;
    }();
#undef KORVEL_BBS_TYPE_FORMAT
    return formats;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: bbsstub FORMAT [--dir DIR] [--node N] [--name \"FIRST LAST\"] [--port N]\n"
                 "       [--baud N] [--locked N] [--minutes N] [--graphics plain|ansi|rip]\n"
                 "       [--security N] [--sysop \"FIRST LAST\"] [--bbs NAME] [--record N]\n"
                 "       bbsstub --list\n"
                 "FORMAT:");
    for (const Format& f : Formats()) std::fprintf(stderr, " %s", f.Name.c_str());
    std::fprintf(stderr, "\n");
    std::exit(2);
}

long Number(const char* s) {
    char* end;
    long v = std::strtol(s, &end, 10);
    if (*s == 0 || *end != 0) Usage();
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Usage();
    if (std::strcmp(argv[1], "--list") == 0) {
        if (argc != 2) Usage();
        for (const Format& f : Formats())
            if (!f.DropFile.empty())
                std::printf("%s %s %s\n", f.Name.c_str(), f.BbsType.c_str(), f.DropFile.c_str());
        return 0;
    }
    const Format* format = nullptr;
    for (const Format& f : Formats())
        if (f.Name == argv[1]) format = &f;
    if (!format) Usage();
    Call c;
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) Usage();
        std::string opt = argv[i];
        const char* v = argv[i + 1];
        if (opt == "--dir") c.Dir = v;
        else if (opt == "--node") c.Node = (int)Number(v);
        else if (opt == "--name") SplitWords(v, c.First, c.Last);
        else if (opt == "--port") c.Port = (int)Number(v);
        else if (opt == "--baud") c.Baud = Number(v);
        else if (opt == "--locked") c.Locked = Number(v);
        else if (opt == "--minutes") c.Minutes = (int)Number(v);
        else if (opt == "--graphics") {
            c.Graphics = v;
            if (c.Graphics != "plain" && c.Graphics != "ansi" && c.Graphics != "rip") Usage();
        }
        else if (opt == "--security") c.Security = (int)Number(v);
        else if (opt == "--sysop") SplitWords(v, c.SysopFirst, c.SysopLast);
        else if (opt == "--bbs") c.Bbs = v;
        else if (opt == "--record") c.Record = (int)Number(v);
        else Usage();
    }
    std::string written = format->Write(c);
    std::printf("%s BBSTYPE %s\n", Path(c, written).c_str(), format->BbsType.c_str());
    return 0;
}
