// DOS file calls on the host file system. DOS names are mapped to host paths:
// "\" and "/" both separate, runs of separators fold into one, a drive letter
// names the host root, and existing names are found whatever their case. A name
// that does not exist yet is made as DOS stores it, in capitals: DOSBox nodes over
// the same directory only find a name made after they mounted it when it is
// spelt the way DOS would have spelt it.
#include "pc/host/VirtualPc.h"
#include "pc/host/Host.h"
#include "pc/Dos.h"
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
std::vector<std::string> gArgs;
std::string gProgramDir;   // empty: the current directory

// The file systems (a host's "drives") that have given a critical error in this run.
std::set<dev_t> gFailedDevices;

int16_t DosError(int e, bool reading = false, dev_t dev = (dev_t)-1) {
    if (e == EROFS || e == EIO) {
        if (dev != (dev_t)-1) gFailedDevices.insert(dev);
        int critical = e == EROFS ? 0 : reading ? 11 : 10;   // write-protected, read or write fault
        if (!HostHalting()) HostCriticalError(critical);
        // Once the program is ending, the exit steps' own writes meet the same disk:
        // they fail there and the chain goes on, so the error record still reaches the
        // screen, and an end that was clean so far ends with the error's code.
        HostNoteCriticalError(critical);
    }
    switch (e) {
        case ENOENT: return -2;
        case ENOTDIR: return -3;
        case EMFILE: case ENFILE: return -4;
        case EACCES: case EPERM: case EISDIR: return -5;
        case EBADF: return -6;
        case EROFS: return -19;      // write-protected
        case EIO: return reading ? -30 : -29;   // read fault, write fault
        case ENOSPC: return -39;     // disk full (mapped by the error capture)
        case EEXIST: return -80;
        default: return -31;         // general failure
    }
}

// The file system that holds the directory of host path p, or -1.
dev_t DirDevice(const std::string& p) {
    size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 ? st.st_dev : (dev_t)-1;
}
int16_t PathError(int e, const std::string& p) {
    return DosError(e, false, e == EROFS || e == EIO ? DirDevice(p) : (dev_t)-1);
}
int16_t HandleError(int e, int h, bool reading = false) {
    struct stat st;
    return DosError(e, reading, fstat(h, &st) == 0 ? st.st_dev : (dev_t)-1);
}

std::string DosCapitals(std::string name) {
    for (char& c : name) if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return name;
}

// Spellings that only a directory search found, for the run: the name as asked, in
// capitals under its directory, and the name on disk. One is used while it stays
// right (the name is still there in that spelling), so a LORD file in lower case costs
// one look and not a listing each time; one that has gone is searched for again.
std::map<std::string, std::string> gSpellings;
// What the last listing of each directory found in a spelling other than capitals,
// and when. Every node makes its names in capitals, which a look finds at once; so
// for a second after a listing a name missing in capitals that the listing did not
// have in another spelling is missing, without another listing: a lock looked for at
// every acquisition, a pending file, a day's file not made yet. A name put there in
// another spelling by something else (a sysop's copy) is found by the next listing.
struct Listing { int64_t At = 0; std::map<std::string, std::string> Others; };   // capitals -> name
std::map<std::string, Listing> gListings;
const int64_t ListingTrustMs = 1000;
int64_t MonoMs();

// Calls each(name, d_type) for every entry of dir ("" the current one); false when
// it cannot be read. The entries are read straight from the descriptor: the C
// library's opendir also asks for the directory's attributes, a round trip more over
// a network share for every listing.
template <class Each> bool ListDir(const std::string& dir, Each each) {
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(dirent64) char buf[32768];
    for (;;) {
        ssize_t n = getdents64(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const dirent64* e = reinterpret_cast<const dirent64*>(buf + at);
            at += e->d_reclen;
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) each(e->d_name, e->d_type);
        }
    }
    close(fd);
    return true;
}

// Keeps what a listing tells of names not in capitals.
struct ListingNote {
    Listing L;
    ListingNote() { L.At = MonoMs(); }
    void Add(const char* name) {
        std::string n = name, caps = DosCapitals(n);
        if (n != caps) L.Others.emplace(caps, n);
    }
};

// A recent listing had no other spelling of this name in capitals.
bool ListedWithout(const std::string& dir, const std::string& caps) {
    auto it = gListings.find(dir);
    return it != gListings.end() && MonoMs() - it->second.At < ListingTrustMs && !it->second.Others.count(caps);
}
long gSearches = 0;   // directory listings made for a name
int gCwdFd = -1;      // the current directory, kept open for the commit after a rename

// The current directory's path, asked once: the program never changes it (it runs
// in LORD's directory from start to end), and every full name of the square's file
// is taken apart against it. Forgotten at a machine's reset, which is where a test
// or a fuzz round that moved elsewhere starts again. Empty when it cannot be read.
// The directory is opened for the commits after renames at the same time, at the
// first full name, long before any rename: over a network share the open is a
// round trip, which would otherwise fall inside the lock the first rename is made
// under (the day's reset).
bool gCwdKnown = false;
std::string gCwd;
const std::string& CurrentDirectory() {
    if (!gCwdKnown) {
        char b[4096];
        gCwd = getcwd(b, sizeof b) ? b : "";
        gCwdKnown = true;
        if (gCwdFd < 0) gCwdFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return gCwd;
}

int64_t MonoMs() { timespec ts; clock_gettime(CLOCK_MONOTONIC, &ts); return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000; }

std::string InDir(const std::string& dir, const std::string& n) {
    return dir.empty() ? n : (dir == "/" ? "/" + n : dir + "/" + n);
}

// The spelling a name is tried in first, with no look at the disk: the one a search
// found, or capitals.
std::string Guess(const std::string& dir, const std::string& part) {
    std::string caps = DosCapitals(part);
    auto known = gSpellings.find(InDir(dir, caps));
    return known != gSpellings.end() ? known->second : caps;
}

// Finds an entry of dir whose name matches part without regard to case; a name
// with no entry comes back in capitals, the spelling it is to be made under. The
// capitals come first: the program's own files are made so, and a name found in
// one look costs a network file system one round trip rather than a listing.
// capsMissing: the caller has just found the name missing in capitals.
std::string FindCaseBlind(const std::string& dir, const std::string& part, bool capsMissing = false) {
    struct stat st;
    std::string caps = DosCapitals(part);
    std::string key = InDir(dir, caps);
    auto known = gSpellings.find(key);
    if (known != gSpellings.end()) {
        if (lstat(InDir(dir, known->second).c_str(), &st) == 0) return known->second;
        gSpellings.erase(known);
        capsMissing = false;   // the spelling tried was that one, not capitals
    }
    if (!capsMissing && lstat(key.c_str(), &st) == 0) return caps;
    auto listed = gListings.find(dir);
    if (listed != gListings.end() && MonoMs() - listed->second.At < ListingTrustMs) {
        auto other = listed->second.Others.find(caps);
        if (other == listed->second.Others.end()) return caps;
        // The spelling the listing had, while it is still there.
        if (lstat(InDir(dir, other->second).c_str(), &st) == 0) {
            gSpellings[key] = other->second;
            return other->second;
        }
    }
    if (part != caps && lstat(InDir(dir, part).c_str(), &st) == 0) {
        gSpellings[key] = part;
        return part;
    }
    ++gSearches;
    ListingNote note;
    if (!ListDir(dir, [&](const char* n, unsigned char) { note.Add(n); })) return caps;
    gListings[dir] = note.L;
    const auto& others = gListings[dir].Others;
    auto other = others.find(caps);
    if (other == others.end()) return caps;   // in capitals, or not there at all
    gSpellings[key] = other->second;
    return other->second;
}

// Each directory this process makes or removes, one line each in the file the
// lock_log setting names: pid, "made", "removed" (its own) or "broke" (another's),
// the path, and the monotonic clock in microseconds. For the tests of nodes over
// one directory, which count from it the locks broken while held.
void LogDirectory(const char* what, const std::string& p) {
    std::string file = VpcSetting("lock_log");
    if (file.empty()) return;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[4200];
    int n = std::snprintf(line, sizeof line, "%d %s %s %lld\n", (int)getpid(), what, p.c_str(),
                          (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000);
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (n > 0 && write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1) < 0) {}
    close(fd);
}
// Lock waits as the machine sees them: from the first look at a name this node does
// not hold to the moment it creates the name in one step. Kept for the many-node
// tests, which read the longest wait from the file named by the lock_stats setting.
std::map<std::string, int64_t> gWaitStart;
std::set<std::string> gHeld;
int64_t gLongestWaitMs = 0;
long gLocksTaken = 0;

void NoteLookAt(const std::string& p) { if (!gHeld.count(p) && !gWaitStart.count(p)) gWaitStart[p] = MonoMs(); }
void NoteCreated(const std::string& p) {
    auto it = gWaitStart.find(p);
    if (it != gWaitStart.end()) {
        int64_t w = MonoMs() - it->second;
        if (w > gLongestWaitMs) gLongestWaitMs = w;
        gWaitStart.erase(it);
    }
    gHeld.insert(p);
    ++gLocksTaken;
}
void NoteDeleted(const std::string& p) { if (gHeld.erase(p)) gWaitStart.erase(p); }
}  // namespace

namespace {
std::function<void(const std::string&)> gWriteOpenHook;
bool gWriteHookResetSet = false;
void WriteOpening(const std::string& p) {
    if (!gWriteOpenHook) return;
    auto hook = gWriteOpenHook;   // the hook may set another one
    hook(p);
}
}  // namespace

void VpcSetWriteOpenHook(const std::function<void(const std::string& hostPath)>& hook) {
    if (!gWriteHookResetSet) {
        gWriteHookResetSet = true;
        VpcOnReset([] { gWriteOpenHook = nullptr; });
    }
    gWriteOpenHook = hook;
}

void HostResetFiles() {
    if (gCwdFd >= 0) close(gCwdFd);
    gCwdFd = -1;
    gCwdKnown = false;
    gSpellings.clear(); gListings.clear(); gSearches = 0; gFailedDevices.clear(); gWaitStart.clear(); gHeld.clear(); gLongestWaitMs = 0; gLocksTaken = 0; }

long VpcCaseBlindSearches() { return gSearches; }

void HostWriteLockStats() {
    std::string path = VpcSetting("lock_stats");
    if (path.empty()) return;
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%d %lld %ld\n", (int)getpid(), (long long)gLongestWaitMs, gLocksTaken);
        std::fclose(f);
    }
}

void VpcSetArgs(const std::vector<std::string>& args) { gArgs = args; }
void VpcSetProgramDir(const std::string& hostDir) { gProgramDir = hostDir; }

namespace {
// A DOS name taken apart: where its host path starts ("/", or "" for the current
// directory) and the parts that follow. A name inside the current directory (LORD's
// directory, given as a full path) is taken from there, so the host does not look at
// every directory above it on each call: over a network mount each look is a round
// trip.
struct DosPath { std::string Start; std::vector<std::string> Parts; std::string Cwd; };

DosPath SplitDos(const char* dosName) {
    std::string name(dosName);
    bool absolute = false;
    size_t i = 0;
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) {
        i = 2;
        absolute = true;   // every drive is the host root
    }
    DosPath d;
    std::string cur;
    for (size_t k = i; k < name.size(); ++k) {
        char c = name[k];
        if (c == '\\' || c == '/') {
            if (k == i) absolute = true;
            if (!cur.empty()) { d.Parts.push_back(cur); cur.clear(); }
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) d.Parts.push_back(cur);
    d.Start = absolute ? "/" : "";
    if (!absolute) return d;
    const std::string& here = CurrentDirectory();
    if (here.size() < 2 || here[0] != '/') return d;
    // The current directory's parts, each compared with the name's in turn.
    size_t k = 0, at = 1;
    bool inside = true;
    while (inside && at <= here.size()) {
        size_t end = here.find('/', at);
        if (end == std::string::npos) end = here.size();
        if (end > at) {
            inside = k < d.Parts.size() && here.compare(at, end - at, d.Parts[k]) == 0;
            ++k;
        }
        at = end + 1;
    }
    if (inside) {
        d.Parts.erase(d.Parts.begin(), d.Parts.begin() + (long)k);
        d.Start.clear();
        d.Cwd = here;
    }
    return d;
}

bool Special(const std::string& p) { return p == "." || p == ".."; }

// The host path of the first n parts, each as a search finds it.
std::string Found(const DosPath& d, size_t n) {
    std::string path = d.Start;
    for (size_t k = 0; k < n; ++k)
        path = InDir(path, Special(d.Parts[k]) ? d.Parts[k] : FindCaseBlind(path, d.Parts[k]));
    return path;
}
// The host path of the first n parts as first tried, with no look at the disk.
std::string Guessed(const DosPath& d, size_t n) {
    std::string path = d.Start;
    for (size_t k = 0; k < n; ++k)
        path = InDir(path, Special(d.Parts[k]) ? d.Parts[k] : Guess(path, d.Parts[k]));
    return path;
}
std::string Finish(std::string path) { return path.empty() ? "." : path; }

// The whole name searched for, after its guessed path named nothing: when the
// directories came out as guessed, the last part is known missing in the spelling
// tried and is not looked at again in it.
std::string FoundAfterMiss(const DosPath& d) {
    if (d.Parts.empty()) return Finish(d.Start);
    size_t last = d.Parts.size() - 1;
    std::string guessed = Guessed(d, last);
    std::string dir = Found(d, last);
    const std::string& part = d.Parts[last];
    if (Special(part)) return InDir(dir, part);
    bool missing = dir == guessed;
    return Finish(InDir(dir, FindCaseBlind(dir, part, missing)));
}

// Runs op (0 or an errno) on a name's host path: first as guessed, so a name in the
// spelling the program made it costs the one call; where that names nothing, on the
// path a search finds, when it differs. p is left as the path last used.
template <class Op> int OnName(const char* dosName, std::string& p, Op op) {
    DosPath d = SplitDos(dosName);
    p = Finish(Guessed(d, d.Parts.size()));
    int e = op(p);
    if (e != ENOENT) return e;
    std::string found = FoundAfterMiss(d);
    if (found == p) return e;
    p = found;
    return op(p);
}

// The host path of a name about to be made in one step (a directory, a file that must
// not exist yet): the directories as guessed, the name itself in capitals, or in the
// spelling a search found it in while that is still there. No listing: the call that
// makes it answers whether it exists.
std::string ToMake(const DosPath& d) {
    if (d.Parts.empty()) return Finish(d.Start);
    size_t last = d.Parts.size() - 1;
    std::string dir = Guessed(d, last);
    const std::string& part = d.Parts[last];
    if (Special(part)) return InDir(dir, part);
    std::string caps = DosCapitals(part), guess = Guess(dir, part);
    struct stat st;
    if (guess != caps) {
        if (lstat(InDir(dir, guess).c_str(), &st) == 0) return InDir(dir, guess);
        gSpellings.erase(InDir(dir, caps));
    }
    return Finish(InDir(dir, caps));
}
// As ToMake, but the directories found by a search when the guess names nothing.
template <class Op> int MakingName(const char* dosName, std::string& p, Op op) {
    DosPath d = SplitDos(dosName);
    p = ToMake(d);
    int e = op(p);
    if (e != ENOENT || d.Parts.size() < 2) return e;
    size_t last = d.Parts.size() - 1;
    std::string dir = Found(d, last);
    if (dir == Guessed(d, last)) return e;
    p = InDir(dir, FindCaseBlind(dir, d.Parts[last]));
    return op(p);
}
// The host path of a name that is made or replaced whole (a file made afresh, a
// rename's new name): whatever stands there in another spelling is what is replaced.
// Where a search has been made lately (a listing, a spelling found), it is not made
// again; otherwise the name is searched for, capitals first.
std::string ToReplace(const char* dosName) {
    DosPath d = SplitDos(dosName);
    if (d.Parts.empty() || Special(d.Parts.back())) return Finish(Found(d, d.Parts.size()));
    size_t last = d.Parts.size() - 1;
    std::string dir = Guessed(d, last);
    std::string caps = DosCapitals(d.Parts[last]);
    bool known = gSpellings.count(InDir(dir, caps)) || ListedWithout(dir, caps);
    return known ? ToMake(d) : Finish(Found(d, d.Parts.size()));
}
int Errno(int r) { return r == 0 ? 0 : errno; }
}  // namespace

// The host path of a DOS name as the program's calls reach it; a full DOS path
// comes back as a full host path.
std::string VpcHostPath(const char* dosName) {
    DosPath d = SplitDos(dosName);
    std::string p = Found(d, d.Parts.size());
    if (d.Cwd.empty()) return Finish(p);
    return p.empty() ? d.Cwd : d.Cwd + "/" + p;
}

std::string VpcDosPath(const std::string& hostPath) {
    std::string r = "C:";
    for (char c : hostPath) r += (c == '/') ? '\\' : c;
    if (r == "C:") r = "C:\\";
    return r;
}

int DosParamCount() { return (int)gArgs.size(); }

Str DosParamStr(int n) {
    if (n == 0) {
        std::string dir = gProgramDir;
        if (dir.empty()) dir = CurrentDirectory().empty() ? "/" : CurrentDirectory();
        std::string p = VpcDosPath(dir);
        if (p.back() != '\\') p += '\\';
        p += "KORVELSQ.EXE";
        return Str(p.c_str());
    }
    if (n < 1 || n > (int)gArgs.size()) return Str();
    return Str(gArgs[n - 1].c_str());
}

Str DosCurrentDir() {
    const std::string& cwd = CurrentDirectory();
    return Str(VpcDosPath(cwd.empty() ? "/" : cwd).c_str());
}

namespace {
// What a name that is not a regular file is, for the sysop's message.
const char* KindOf(mode_t m) {
    if (S_ISDIR(m)) return "a directory";
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
    if (S_ISSOCK(m)) return "a socket";
    return "not a regular file";
}
std::set<std::string> gRefusedNames;   // each said once

// Only regular files are read or written: a device such as /dev/zero never ends, a
// FIFO blocks in open() and then in every read, and neither is a DOS file. The
// descriptor is opened without blocking (a FIFO would wait there for a writer) and
// looked at before it is used; anything else is refused as DOS refuses a directory.
// The descriptor fd (opened with flags, O_NONBLOCK among them) is kept, or closed.
int CheckRegular(const std::string& p, int fd, int flags, int16_t& result) {
    struct stat st;
    bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        int e = errno;
        close(fd);
        if (known && S_ISDIR(st.st_mode)) { result = -5; return -1; }   // as DOS answers, quietly
        if (!known) { result = PathError(e, p); return -1; }
        if (gRefusedNames.insert(p).second)
            HostTerminalMessage("korvelsq: " + p + " is " + KindOf(st.st_mode) + ", not a file: not used");
        result = -5;   // access denied, as for a directory
        return -1;
    }
    // The flags it was opened with are known: one call puts the blocking back.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    result = (int16_t)fd;
    return fd;
}
}  // namespace

void DosStartupNote(const Str& text, const char* fileName, const char* detail) {
    std::string path = VpcHostPath(fileName);
    if (path.empty() || path[0] != '/') {
        std::string cwd = CurrentDirectory().empty() ? "." : CurrentDirectory();
        path = path == "." ? cwd : cwd + "/" + path;
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    std::string base = path.substr(slash + 1);
    if (!detail) {   // not there: the name as the program asked for it
        std::string asked(fileName);
        size_t cut = asked.find_last_of("\\/:");
        base = cut == std::string::npos ? asked : asked.substr(cut + 1);
    }
    // The exit steps may meet the same missing file again: say it once.
    static std::set<std::string> told;
    if (!told.insert(std::string(text.CStr()) + '\n' + path).second) return;
    HostTerminalMessage("korvelsq: ERROR: " + std::string(text.CStr()));
    HostTerminalMessage(detail ? "korvelsq: " + base + " in " + dir + ": " + detail
                               : "korvelsq: looked for " + base + " in " + dir);
}

int16_t DosOpen(const char* name, DosOpenMode mode) {
    int flags = (mode == OpenRead ? O_RDONLY : mode == OpenWrite ? O_WRONLY : O_RDWR) |
                O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    std::string p;
    int fd = -1;
    bool hooked = false;
    int e = OnName(name, p, [&](const std::string& at) {
        if (mode != OpenRead && !hooked) { hooked = true; WriteOpening(at); }
        if (int f = mode == OpenRead ? 0 : HostInjectedDiskError(at)) return f;
        fd = open(at.c_str(), flags);
        return fd < 0 ? errno : 0;
    });
    if (e == EISDIR) return -5;   // a directory, as DOS answers, quietly
    if (e) return PathError(e, p);
    int16_t result;
    CheckRegular(p, fd, flags, result);
    return result;
}

// A new file is made afresh, never through what stands under its name: whatever is
// there (a file left over, or a link or FIFO planted at a temporary's name) is
// removed first, and the file is then made exclusively and without following a link,
// so the program cannot be led into writing somewhere else.
int16_t DosCreate(const char* name) {
    std::string p = ToReplace(name);
    WriteOpening(p);
    if (int e = HostInjectedDiskError(p)) return PathError(e, p);
    // Nothing there, the usual case: made in the one call.
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return (int16_t)fd;
    if (errno != EEXIST) return PathError(errno, p);
    struct stat st;
    if (lstat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return -5;
        // A read-only file is refused, as DOS refuses it.
        if (S_ISREG(st.st_mode) && access(p.c_str(), W_OK) != 0) return PathError(errno, p);
        if (unlink(p.c_str()) != 0) return PathError(errno, p);
    }
    fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd < 0 ? PathError(errno, p) : (int16_t)fd;
}

int16_t DosCreateNew(const char* name) {
    std::string p;
    int fd = -1;
    int e = MakingName(name, p, [&](const std::string& at) {
        if (int f = HostInjectedDiskError(at)) return f;
        fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd < 0 ? errno : 0;
    });
    if (e) return PathError(e, p);
    NoteCreated(p);
    return (int16_t)fd;
}

int32_t DosRead(int16_t h, void* buf, uint16_t n) {
    ssize_t r;
    do { r = read(h, buf, n); } while (r < 0 && errno == EINTR);
    return r < 0 ? HandleError(errno, h, true) : (int32_t)r;
}

int32_t DosWrite(int16_t h, const void* buf, uint16_t n) {
    if (n == 0) {   // as on DOS, a write of no bytes ends the file at the current position
        off_t at = lseek(h, 0, SEEK_CUR);
        if (at < 0 || ftruncate(h, at) != 0) return HandleError(errno, h);
        return 0;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t r = write(h, (const char*)buf + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return done ? (int32_t)done : HandleError(errno, h);
        if (r == 0) break;
        done += (size_t)r;
    }
    return (int32_t)done;
}

int32_t DosSeek(int16_t h, int32_t offset, DosSeekFrom from) {
    off_t r = lseek(h, offset, from == SeekStart ? SEEK_SET : from == SeekCurrent ? SEEK_CUR : SEEK_END);
    return r < 0 ? HandleError(errno, h) : (int32_t)r;
}

int16_t DosClose(int16_t h) { return close(h) == 0 ? 0 : DosError(errno); }

int16_t DosCommit(int16_t h) {
    int r;
    do { r = fsync(h); } while (r != 0 && errno == EINTR);
    // A file system with no commit of its own (some network mounts) has nothing more to give.
    if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) return 0;
    return r == 0 ? 0 : HandleError(errno, h);
}

int16_t DosDelete(const char* name) {
    std::string p;
    int e = OnName(name, p, [&](const std::string& at) {
        if (int f = HostInjectedDiskError(at)) return f;
        if (unlink(at.c_str()) == 0) return 0;
        // A directory is not deleted (DOS answers access denied); Linux says EISDIR.
        return errno == EISDIR ? EACCES : errno;
    });
    if (e) return e == EACCES ? (int16_t)-5 : PathError(e, p);
    NoteDeleted(p);
    return 0;
}

int16_t DosMakeDir(const char* name) {
    std::string p;
    int e = MakingName(name, p, [&](const std::string& at) {
        if (int f = HostInjectedDiskError(at)) return f;
        return Errno(mkdir(at.c_str(), 0777));
    });
    if (e) return PathError(e, p);
    LogDirectory("made", p);
    NoteCreated(p);
    return 0;
}

int16_t DosRemoveDir(const char* name) {
    std::string p;
    int e = OnName(name, p, [&](const std::string& at) {
        if (int f = HostInjectedDiskError(at)) return f;
        if (rmdir(at.c_str()) == 0) return 0;
        int r = errno;
        // DOS has no links: a link standing where a directory is to go (a lock planted
        // as a link to a directory) is the name taken away, never the directory it
        // points to.
        struct stat st;
        if (r == ENOTDIR && lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return Errno(unlink(at.c_str()));
        }
        return r == ENOTEMPTY ? EACCES : r;
    });
    if (e) return PathError(e, p);
    LogDirectory(gHeld.count(p) ? "removed" : "broke", p);
    NoteDeleted(p);
    return 0;
}

int16_t DosRename(const char* from, const char* to) {
    std::string t = ToReplace(to);
    std::string f;
    int e = OnName(from, f, [&](const std::string& at) {
        if (int x = HostInjectedDiskError(at)) return x;
        if (int x = HostInjectedDiskError(t)) return x;
        return Errno(rename(at.c_str(), t.c_str()));
    });
    if (e == ENOENT) {   // the new name's directory, searched for
        std::string found = VpcHostPath(to);
        if (found != t) {
            t = found;
            e = Errno(rename(f.c_str(), t.c_str()));
        }
    }
    if (e) return PathError(e, t);
    // The new name is only as lasting as the directory that holds it. The current
    // directory (LORD's) stays open for this, which saves a network share a round
    // trip at each rename.
    size_t slash = t.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : t.substr(0, slash);
    bool here = dir == ".";
    if (here && gCwdFd < 0) gCwdFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int d = here ? gCwdFd : open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        while (fsync(d) != 0 && errno == EINTR) {}
        if (!here) close(d);
    }
    return 0;
}

int16_t DosGetAttributes(const char* name, uint16_t& attr) {
    attr = 0;
    struct stat st;
    bool dangling = false;
    std::string p;
    int e = OnName(name, p, [&](const std::string& at) {
        NoteLookAt(at);
        if (lstat(at.c_str(), &st) != 0) return errno;
        // A link is followed; one that leads nowhere is still a name that is there (a
        // stale lock can be one): it shows as a plain file, which can be deleted.
        if (S_ISLNK(st.st_mode) && stat(at.c_str(), &st) != 0) dangling = true;
        return 0;
    });
    if (e) return PathError(e, p);
    if (dangling) return 0;
    if (S_ISDIR(st.st_mode)) attr |= AttrDirectory;
    if (!(st.st_mode & S_IWUSR)) attr |= AttrReadOnly;
    return 0;
}

bool DosDriveFailed(const char* name) {
    if (gFailedDevices.empty()) return false;
    dev_t dev = DirDevice(VpcHostPath(name));
    return dev != (dev_t)-1 && gFailedDevices.count(dev) != 0;
}

bool DosFindFirst(const char* name, uint16_t attrMask, Text<12>* found) {
    // Only the directory is looked up; the last part is the pattern the listing
    // is matched against, so it costs no look of its own.
    std::string n(name);
    size_t sep = n.find_last_of("\\/");
    size_t from = n.size() >= 2 && n[1] == ':' ? 2 : 0;
    std::string pat = n.substr(sep == std::string::npos ? from : sep + 1);
    std::string dir;
    std::vector<std::pair<std::string, unsigned char>> entries;
    ListingNote note;
    auto list = [&](const std::string& at) {
        entries.clear();
        note = ListingNote();
        bool ok = ListDir(at == "." ? "" : at, [&](const char* e, unsigned char type) {
            note.Add(e);
            entries.emplace_back(e, type);
        });
        return ok ? 0 : errno;
    };
    if (sep == std::string::npos) {
        dir = ".";
        if (list(dir)) return false;
    } else if (OnName(n.substr(0, sep + 1).c_str(), dir, list)) {
        return false;
    }
    gListings[dir == "." ? "" : dir] = note.L;   // what it tells of other names, kept
    for (auto& e : entries) {
        if (fnmatch(pat.c_str(), e.first.c_str(), FNM_CASEFOLD) != 0) continue;
        // The entry's kind comes with the listing where the file system gives it.
        bool isDir;
        if (e.second != DT_UNKNOWN && e.second != DT_LNK) {
            isDir = e.second == DT_DIR;
        } else {
            struct stat st;
            if (stat((dir + "/" + e.first).c_str(), &st) != 0) continue;
            isDir = S_ISDIR(st.st_mode);
        }
        if (isDir && !(attrMask & AttrDirectory)) continue;
        if (found) found->Assign(e.first.c_str());
        return true;
    }
    return false;
}
