// lordstub: a stand-in for LORD's side of the module's world. It makes a LORD
// directory the module can run in, and shows, sets and compares the player
// records and the square's day file, so that tests and demos can check what a
// visit changed. Nothing of the real game is used: the record bytes the module
// does not know are filled with a pattern of our own, which makes a stray write
// easy to spot.
//
//   lordstub make DIR --players N [options]     make a LORD directory
//   lordstub show DIR|FILE RECORD [FIELD]       one record's fields (or one field's value)
//   lordstub set DIR|FILE RECORD FIELD=VALUE... change fields of one record in place
//   lordstub diff FILE_A FILE_B [--only R]      records and fields that differ
//   lordstub pattern DIR|FILE                   bytes outside the named fields that lost the pattern
//   lordstub square FILE [--make [--dir D] [--visited R,R,...]]   show or write korvelsq.dat
//   lordstub layout                             the file layouts, one line each (below)
//
// `layout` prints, one line each, "FILE record SIZE" and "FILE field NAME OFFSET SIZE
// TYPE" (TYPE i16, i32, u8, text: a length byte and its characters, flags: a byte
// per player record), for player.dat and korvelsq.dat; the end-to-end tests and
// the benchmarks read record sizes and offsets from it.
//
// Exit codes: 0 done (diff/pattern: no difference), 1 a difference or a failure
// the command reports, 2 a usage error.
#include <strings.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "tools/PlayerLayout.h"

namespace {

constexpr int kRecordSize = PlayerLayout::RecordSize;
constexpr int kSquareSize = SquareLayout::RecordSize;
constexpr int kSquarePlayers = SquareLayout::Players;
constexpr int kFlagsAt = SquareLayout::VisitedTodayOffset;

// The fields of LORD's record that the module uses: the tools' own table.
using PlayerLayout::Field;
using PlayerLayout::Kind;
using PlayerLayout::Width;
const auto& kFields = PlayerLayout::Fields;

const Field* FindField(const std::string& name) {
    for (const Field& f : kFields)
        if (strcasecmp(f.Name, name.c_str()) == 0) return &f;
    return nullptr;
}
// The field that covers byte offset off, or null.
const Field* FieldAt(int off) {
    for (const Field& f : kFields)
        if (off >= f.Offset && off < f.Offset + Width(f.Type)) return &f;
    return nullptr;
}

using Record = std::vector<uint8_t>;

int64_t Get(const Record& r, const Field& f) { return PlayerLayout::Get(r.data(), f); }
void Put(Record& r, const Field& f, int64_t v) { PlayerLayout::Put(r.data(), f, v); }
bool InRange(const Field& f, int64_t v) {
    switch (f.Type) {
        case Kind::I16: return v >= INT16_MIN && v <= INT16_MAX;
        case Kind::I32: return v >= INT32_MIN && v <= INT32_MAX;
        case Kind::U8: return v >= 0 && v <= 255;
    }
    return false;
}

// The filler of every byte the module does not know: differs from record to
// record and from byte to byte, so a shifted or foreign write shows up.
uint8_t PatternByte(int record, int off) { return (uint8_t)(0xA5 + record * 37 + off * 11); }

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "lordstub: %s\n", why.c_str());
    std::fprintf(stderr,
        "usage:\n"
        "  lordstub make DIR --players N [--node K] [--record R] [--name NAME] [--gold G]\n"
        "                [--hp H/MAX] [--sex S] [--minutes M] [--comport P] [--baud B]\n"
        "                [--portbaud B] [--graphics G] [--set FIELD=VALUE]... [--fossil]\n"
        "                [--igms N]\n"
        "  lordstub show DIR|FILE RECORD [FIELD]\n"
        "  lordstub set DIR|FILE RECORD FIELD=VALUE...\n"
        "  lordstub diff FILE_A FILE_B [--only RECORD]\n"
        "  lordstub pattern DIR|FILE\n"
        "  lordstub square FILE [--make [--dir D] [--visited R,R,...]]\n"
        "  lordstub layout\n"
        "fields:");
    for (const Field& f : kFields) std::fprintf(stderr, " %s", f.Name);
    std::fprintf(stderr, "\n");
    std::exit(2);
}
[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "lordstub: %s\n", why.c_str());
    std::exit(1);
}

bool ParseInt(const std::string& s, int64_t& v) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long r = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end) return false;
    v = r;
    return true;
}
int64_t IntArg(const std::string& s, const char* what) {
    int64_t v;
    if (!ParseInt(s, v)) Usage(std::string(what) + " is not a number: '" + s + "'");
    return v;
}

bool IsDir(const std::string& p) { struct stat st; return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode); }
// DIR names LORD's directory (its player.dat); anything else is the file itself.
std::string PlayerFile(const std::string& p) { return IsDir(p) ? p + "/player.dat" : p; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    std::stringstream ss; ss << in.rdbuf(); return ss.str();
}
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) Fail("cannot write " + path);
}
// LORD's text files are DOS text: lines end with CR LF.
void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    WriteAll(path, s);
}

std::vector<Record> ReadRecords(const std::string& path, size_t* tail = nullptr) {
    std::string all = ReadAll(path);
    std::vector<Record> recs;
    for (size_t at = 0; at + kRecordSize <= all.size(); at += kRecordSize)
        recs.emplace_back(all.begin() + at, all.begin() + at + kRecordSize);
    if (tail) *tail = all.size() % kRecordSize;
    return recs;
}

int RecordArg(const std::string& s, size_t count, const std::string& file) {
    int64_t r = IntArg(s, "RECORD");
    if (r < 0 || (size_t)r >= count)
        Fail("record " + s + " is outside " + file + " (" + std::to_string(count) + " records)");
    return (int)r;
}

// FIELD=VALUE, checked against the field's range.
void ApplyAssignment(Record& rec, const std::string& a) {
    size_t eq = a.find('=');
    if (eq == std::string::npos) Usage("expected FIELD=VALUE, got '" + a + "'");
    const Field* f = FindField(a.substr(0, eq));
    if (!f) Usage("no field named '" + a.substr(0, eq) + "'");
    int64_t v = IntArg(a.substr(eq + 1), f->Name);
    if (!InRange(*f, v)) Fail(std::string(f->Name) + " cannot hold " + a.substr(eq + 1));
    Put(rec, *f, v);
}

// ---- make -----------------------------------------------------------------------------
struct MakeOptions {
    std::string Dir;
    int Players = -1, Node = 1, Record = 0;
    std::string Name = "Tester";
    int Minutes = 60, ComPort = 0, Graphics = 3;
    int64_t Baud = 0, PortBaud = -1;
    bool Fossil = false;
    int Igms = 0;
    std::vector<std::string> Sets;   // applied to the player's record, in order
};

void MakeDirectories(const std::string& dir) {
    std::string cur;
    std::stringstream ss(dir);
    std::string part;
    if (!dir.empty() && dir[0] == '/') cur = "/";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        cur += part + "/";
        if (mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) Fail("cannot make " + cur);
    }
    if (!IsDir(dir)) Fail(dir + " is not a directory");
}

Record DefaultRecord(int r) {
    Record rec(kRecordSize);
    for (int i = 0; i < kRecordSize; ++i) rec[i] = PatternByte(r, i);
    // Distinct, plausible values per record, so a record read from the wrong place shows.
    Put(rec, *FindField("HitPoints"), 10 + r);
    Put(rec, *FindField("MaxHitPoints"), 50 + r);
    Put(rec, *FindField("Gold"), 1000 * (r + 1));
    Put(rec, *FindField("Defense"), 5 + r);
    Put(rec, *FindField("Charm"), 3 + r);
    Put(rec, *FindField("Experience"), 100 * (r + 1));
    Put(rec, *FindField("Sex"), 0);
    Put(rec, *FindField("DeathKnightSkill"), 0);
    Put(rec, *FindField("MysticalSkill"), 0);
    Put(rec, *FindField("ThievingSkill"), 0);
    return rec;
}

int Make(const MakeOptions& o) {
    if (o.Players < 1) Usage("make needs --players N (N >= 1)");
    MakeDirectories(o.Dir);
    std::string all;
    for (int r = 0; r < o.Players; ++r) {
        Record rec = DefaultRecord(r);
        if (r == o.Record)
            for (const std::string& a : o.Sets) ApplyAssignment(rec, a);
        all.append(rec.begin(), rec.end());
    }
    WriteAll(o.Dir + "/player.dat", all);

    std::string node = std::to_string(o.Node);
    int64_t portBaud = o.PortBaud >= 0 ? o.PortBaud : o.Baud;
    // Lines the module and the kit do not read still hold something, because the
    // kit takes an empty number line from the next non-empty one.
    WriteLines(o.Dir + "/info." + node, {
        std::to_string(o.Record),          // 1 record number in player.dat
        std::to_string(o.Graphics),        // 2 graphics level
        "0",                               // 3
        "0",                               // 4
        std::to_string(o.Minutes),         // 5 minutes left
        o.Name,                            // 6 player's name
        "0",                               // 7
        "0",                               // 8
        std::to_string(o.ComPort),         // 9 COM port, 0 = local
        std::to_string(o.Baud),            // 10 caller's speed, 0 = local
        std::to_string(portBaud),          // 11 port speed
        "0", "0", "0"});                   // 12..14
    std::vector<std::string> nodeFile = {
        "; LORD node " + node + " (made by lordstub)",
        "BBSNAME Lordstub Test BBS",
        "SYSOPFIRST Stub",
        "SYSOPLAST Sysop",
        "BBSTYPE LOCAL",
        "COMPORT " + std::to_string(o.ComPort),
        "STATUS ON"};
    if (o.Fossil) nodeFile.push_back("FOSSIL");
    WriteLines(o.Dir + "/node" + node + ".dat", nodeFile);

    std::vector<std::string> third = {
        "; LORD's list of in-game modules (made by lordstub)",
        "; Each module takes two lines: its command line, then its menu name."};
    for (int i = 1; i <= o.Igms; ++i) {
        third.push_back("C:\\LORD\\IGM" + std::to_string(i) + "\\IGM" + std::to_string(i) + " *");
        third.push_back("`2Stub Module " + std::to_string(i));
    }
    WriteLines(o.Dir + "/3RDPARTY.DAT", third);
    WriteLines(o.Dir + "/lognow.txt", {"`2  The realm awakes to another day.", ""});
    return 0;
}

int MakeCommand(int argc, char** argv) {
    if (argc < 3) Usage("make needs DIR");
    MakeOptions o;
    o.Dir = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string k = argv[i];
        auto val = [&]() -> std::string {
            if (i + 1 >= argc) Usage(k + " needs a value");
            return argv[++i];
        };
        if (k == "--players") o.Players = (int)IntArg(val(), "--players");
        else if (k == "--node") o.Node = (int)IntArg(val(), "--node");
        else if (k == "--record") o.Record = (int)IntArg(val(), "--record");
        else if (k == "--name") o.Name = val();
        else if (k == "--gold") o.Sets.push_back("Gold=" + val());
        else if (k == "--sex") o.Sets.push_back("Sex=" + val());
        else if (k == "--hp") {
            std::string v = val();
            size_t slash = v.find('/');
            if (slash == std::string::npos) Usage("--hp wants H/MAX");
            o.Sets.push_back("HitPoints=" + v.substr(0, slash));
            o.Sets.push_back("MaxHitPoints=" + v.substr(slash + 1));
        }
        else if (k == "--set") o.Sets.push_back(val());
        else if (k == "--minutes") o.Minutes = (int)IntArg(val(), "--minutes");
        else if (k == "--comport") o.ComPort = (int)IntArg(val(), "--comport");
        else if (k == "--baud") o.Baud = IntArg(val(), "--baud");
        else if (k == "--portbaud") o.PortBaud = IntArg(val(), "--portbaud");
        else if (k == "--graphics") o.Graphics = (int)IntArg(val(), "--graphics");
        else if (k == "--fossil") o.Fossil = true;
        else if (k == "--igms") o.Igms = (int)IntArg(val(), "--igms");
        else Usage("unknown option " + k);
    }
    if (o.Node < 0) Usage("--node must not be negative");
    return Make(o);
}

// ---- show / set ------------------------------------------------------------------------
int ShowCommand(int argc, char** argv) {
    if (argc < 4) Usage("show needs DIR|FILE RECORD");
    std::string file = PlayerFile(argv[2]);
    std::vector<Record> recs = ReadRecords(file);
    int r = RecordArg(argv[3], recs.size(), file);
    if (argc >= 5) {
        const Field* f = FindField(argv[4]);
        if (!f) Usage(std::string("no field named '") + argv[4] + "'");
        std::printf("%lld\n", (long long)Get(recs[r], *f));
        return 0;
    }
    for (const Field& f : kFields) std::printf("%s=%lld\n", f.Name, (long long)Get(recs[r], f));
    return 0;
}

int SetCommand(int argc, char** argv) {
    if (argc < 5) Usage("set needs DIR|FILE RECORD FIELD=VALUE...");
    std::string file = PlayerFile(argv[2]);
    std::vector<Record> recs = ReadRecords(file);
    int r = RecordArg(argv[3], recs.size(), file);
    Record rec = recs[r];
    for (int i = 4; i < argc; ++i) ApplyAssignment(rec, argv[i]);
    // Only the one record is written, as the module itself does.
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    if (!f) Fail("cannot open " + file);
    f.seekp((std::streamoff)r * kRecordSize);
    f.write((const char*)rec.data(), kRecordSize);
    if (!f.flush()) Fail("cannot write " + file);
    return 0;
}

// ---- diff / pattern -----------------------------------------------------------------------
// Prints the differences of one record; returns whether there were any.
bool DiffRecord(int r, const Record& a, const Record& b) {
    bool any = false;
    for (const Field& f : kFields) {
        if (Get(a, f) != Get(b, f)) {
            std::printf("record %d: %s %lld -> %lld\n", r, f.Name, (long long)Get(a, f), (long long)Get(b, f));
            any = true;
        }
    }
    for (int i = 0; i < kRecordSize; ++i) {
        if (a[i] != b[i] && !FieldAt(i)) {
            std::printf("record %d: byte %d %d -> %d\n", r, i, a[i], b[i]);
            any = true;
        }
    }
    return any;
}

int DiffCommand(int argc, char** argv) {
    if (argc < 4) Usage("diff needs FILE_A FILE_B");
    int only = -1;
    for (int i = 4; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--only" && i + 1 < argc) only = (int)IntArg(argv[++i], "--only");
        else Usage("unknown option " + k);
    }
    std::string fa = PlayerFile(argv[2]), fb = PlayerFile(argv[3]);
    size_t tailA = 0, tailB = 0;
    std::vector<Record> a = ReadRecords(fa, &tailA), b = ReadRecords(fb, &tailB);
    bool outside = false;   // a difference outside the --only record
    bool any = false;
    if (a.size() != b.size() || tailA != tailB) {
        std::printf("size: %zu -> %zu bytes\n", a.size() * kRecordSize + tailA, b.size() * kRecordSize + tailB);
        outside = any = true;
    }
    for (size_t r = 0; r < a.size() && r < b.size(); ++r) {
        if (DiffRecord((int)r, a[r], b[r])) {
            any = true;
            if ((int)r != only) outside = true;
        }
    }
    if (only >= 0) {
        if (outside) std::printf("changes outside record %d\n", only);
        return outside ? 1 : 0;
    }
    return any ? 1 : 0;
}

int PatternCommand(int argc, char** argv) {
    if (argc < 3) Usage("pattern needs DIR|FILE");
    std::string file = PlayerFile(argv[2]);
    size_t tail = 0;
    std::vector<Record> recs = ReadRecords(file, &tail);
    bool bad = tail != 0;
    if (tail) std::printf("size: %zu bytes past the last whole record\n", tail);
    for (size_t r = 0; r < recs.size(); ++r)
        for (int i = 0; i < kRecordSize; ++i)
            if (!FieldAt(i) && recs[r][i] != PatternByte((int)r, i)) {
                std::printf("record %zu: byte %d is %d, pattern %d\n", r, i, recs[r][i], PatternByte((int)r, i));
                bad = true;
            }
    return bad ? 1 : 0;
}

// ---- square --------------------------------------------------------------------------------
int SquareCommand(int argc, char** argv) {
    if (argc < 3) Usage("square needs FILE");
    std::string file = argv[2];
    bool make = false;
    std::string dir;
    std::vector<int> visited;
    for (int i = 3; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--make") make = true;
        else if (k == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (k == "--visited" && i + 1 < argc) {
            std::stringstream ss(argv[++i]);
            std::string item;
            while (std::getline(ss, item, ',')) {
                int64_t r = IntArg(item, "--visited");
                if (r < 0 || r >= kSquarePlayers) Usage("--visited takes records 0 to 149");
                visited.push_back((int)r);
            }
        }
        else Usage("unknown option " + k);
    }
    if (make) {
        if (dir.size() > 255) Usage("--dir is longer than 255 characters");
        std::string rec(kSquareSize, '\0');
        rec[0] = (char)dir.size();
        for (size_t i = 0; i < dir.size(); ++i) rec[1 + i] = dir[i];
        for (int r : visited) rec[kFlagsAt + r] = 1;
        WriteAll(file, rec);
        return 0;
    }
    std::string rec = ReadAll(file);
    if (rec.size() != (size_t)kSquareSize)
        std::printf("size: %zu bytes (expected %d)\n", rec.size(), kSquareSize);
    if (rec.empty()) return 1;
    size_t len = (uint8_t)rec[0];
    std::printf("LordDirectory=%s\n", rec.substr(1, std::min(len, rec.size() - 1)).c_str());
    std::printf("Visited=");
    const char* sep = "";
    for (int r = 0; r < kSquarePlayers && kFlagsAt + (size_t)r < rec.size(); ++r)
        if (rec[kFlagsAt + r] != 0) {
            std::printf("%s%d", sep, r);
            if (rec[kFlagsAt + r] != 1) std::printf(":%d", (uint8_t)rec[kFlagsAt + r]);
            sep = ",";
        }
    std::printf("\n");
    return rec.size() == (size_t)kSquareSize ? 0 : 1;
}

int LayoutCommand(int argc, char**) {
    if (argc != 2) Usage("layout takes no arguments");
    static const char* const kTypes[] = {"i16", "i32", "u8"};
    std::printf("player.dat record %d\n", kRecordSize);
    for (const Field& f : kFields)
        std::printf("player.dat field %s %d %d %s\n", f.Name, f.Offset, Width(f.Type), kTypes[(int)f.Type]);
    std::printf("korvelsq.dat record %d\n", kSquareSize);
    std::printf("korvelsq.dat field LordDirectory %d %d text\n", SquareLayout::LordDirectoryOffset,
                SquareLayout::LordDirectorySize);
    std::printf("korvelsq.dat field VisitedToday %d %d flags\n", kFlagsAt, kSquarePlayers);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Usage("no command");
    std::string cmd = argv[1];
    if (cmd == "make") return MakeCommand(argc, argv);
    if (cmd == "show") return ShowCommand(argc, argv);
    if (cmd == "set") return SetCommand(argc, argv);
    if (cmd == "diff") return DiffCommand(argc, argv);
    if (cmd == "pattern") return PatternCommand(argc, argv);
    if (cmd == "square") return SquareCommand(argc, argv);
    if (cmd == "layout") return LayoutCommand(argc, argv);
    Usage("unknown command " + cmd);
}
