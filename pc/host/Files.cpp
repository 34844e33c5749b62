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
int16_t PathError(int e, const std::string& p) { return DosError(e, false, DirDevice(p)); }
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
long gSearches = 0;   // directory listings made for a name

// Finds an entry of dir whose name matches part without regard to case; a name
// with no entry comes back in capitals, the spelling it is to be made under. The
// capitals come first: the program's own files are made so, and a name found in
// one look costs a network file system one round trip rather than a listing.
std::string FindCaseBlind(const std::string& dir, const std::string& part) {
    auto in = [&](const std::string& n) { return dir.empty() ? n : (dir == "/" ? "/" + n : dir + "/" + n); };
    struct stat st;
    std::string caps = DosCapitals(part);
    std::string key = in(caps);
    auto known = gSpellings.find(key);
    if (known != gSpellings.end()) {
        if (lstat(in(known->second).c_str(), &st) == 0) return known->second;
        gSpellings.erase(known);
    }
    if (lstat(key.c_str(), &st) == 0) return caps;
    if (part != caps && lstat(in(part).c_str(), &st) == 0) {
        gSpellings[key] = part;
        return part;
    }
    ++gSearches;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return caps;
    std::string found = caps;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, part.c_str()) == 0) { found = e->d_name; break; }
    }
    closedir(d);
    if (found != caps) gSpellings[key] = found;
    return found;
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

int64_t MonoMs() { timespec ts; clock_gettime(CLOCK_MONOTONIC, &ts); return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000; }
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

void HostResetFiles() { gSpellings.clear(); gSearches = 0; gFailedDevices.clear(); gWaitStart.clear(); gHeld.clear(); gLongestWaitMs = 0; gLocksTaken = 0; }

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

std::string VpcHostPath(const char* dosName) {
    std::string name(dosName);
    bool absolute = false;
    size_t i = 0;
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) {
        i = 2;
        absolute = true;   // every drive is the host root
    }
    std::vector<std::string> parts;
    std::string cur;
    bool leadingSep = false;
    for (size_t k = i; k < name.size(); ++k) {
        char c = name[k];
        if (c == '\\' || c == '/') {
            if (k == i) leadingSep = true;
            if (!cur.empty()) { parts.push_back(cur); cur.clear(); }
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    absolute = absolute || leadingSep;
    std::string path = absolute ? "/" : "";
    std::string dir = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string& p = parts[k];
        std::string real = (p == "." || p == "..") ? p : FindCaseBlind(dir, p);
        if (path.empty() || path == "/") path += real; else path += "/" + real;
        dir = path;
    }
    if (path.empty()) path = ".";
    return path;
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
        if (dir.empty()) { char b[4096]; dir = getcwd(b, sizeof b) ? b : "/"; }
        std::string p = VpcDosPath(dir);
        if (p.back() != '\\') p += '\\';
        p += "KORVELSQ.EXE";
        return Str(p.c_str());
    }
    if (n < 1 || n > (int)gArgs.size()) return Str();
    return Str(gArgs[n - 1].c_str());
}

Str DosCurrentDir() {
    char b[4096];
    std::string cwd = getcwd(b, sizeof b) ? b : "/";
    return Str(VpcDosPath(cwd).c_str());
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
int OpenRegular(const std::string& p, int flags, int16_t& result) {
    int fd = open(p.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) { result = PathError(errno, p); return -1; }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = errno;
        bool known = fstat(fd, &st) == 0;
        close(fd);
        if (!known) { result = PathError(e, p); return -1; }
        if (gRefusedNames.insert(p).second)
            HostTerminalMessage("korvelsq: " + p + " is " + KindOf(st.st_mode) + ", not a file: not used");
        result = -5;   // access denied, as for a directory
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    result = (int16_t)fd;
    return fd;
}
}  // namespace

void DosStartupNote(const Str& text, const char* fileName, const char* detail) {
    std::string path = VpcHostPath(fileName);
    if (path.empty() || path[0] != '/') {
        char b[4096];
        std::string cwd = getcwd(b, sizeof b) ? b : ".";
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
    int flags = mode == OpenRead ? O_RDONLY : mode == OpenWrite ? O_WRONLY : O_RDWR;
    std::string p = VpcHostPath(name);
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -5;   // as DOS answers, quietly
    if (mode != OpenRead) WriteOpening(p);
    if (int e = mode == OpenRead ? 0 : HostInjectedDiskError(p)) return PathError(e, p);
    int16_t result;
    OpenRegular(p, flags, result);
    return result;
}

// A new file is made afresh, never through what stands under its name: whatever is
// there (a file left over, or a link or FIFO planted at a temporary's name) is
// removed first, and the file is then made exclusively and without following a link,
// so the program cannot be led into writing somewhere else.
int16_t DosCreate(const char* name) {
    std::string p = VpcHostPath(name);
    WriteOpening(p);
    if (int e = HostInjectedDiskError(p)) return PathError(e, p);
    struct stat st;
    if (lstat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return -5;
        // A read-only file is refused, as DOS refuses it.
        if (S_ISREG(st.st_mode) && access(p.c_str(), W_OK) != 0) return PathError(errno, p);
        if (unlink(p.c_str()) != 0) return PathError(errno, p);
    }
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd < 0 ? PathError(errno, p) : (int16_t)fd;
}

int16_t DosCreateNew(const char* name) {
    std::string p = VpcHostPath(name);
    if (int e = HostInjectedDiskError(p)) return PathError(e, p);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return PathError(errno, p);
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
    std::string p = VpcHostPath(name);
    struct stat st;
    if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -5;
    if (int e = HostInjectedDiskError(p)) return PathError(e, p);
    if (unlink(p.c_str()) != 0) return PathError(errno, p);
    NoteDeleted(p);
    return 0;
}

int16_t DosMakeDir(const char* name) {
    std::string p = VpcHostPath(name);
    if (int e = HostInjectedDiskError(p)) return PathError(e, p);
    if (mkdir(p.c_str(), 0777) != 0) return PathError(errno, p);
    LogDirectory("made", p);
    NoteCreated(p);
    return 0;
}

int16_t DosRemoveDir(const char* name) {
    std::string p = VpcHostPath(name);
    if (int e = HostInjectedDiskError(p)) return PathError(e, p);
    // DOS has no links: a link standing where a directory is to go (a lock planted as
    // a link to a directory) is the name taken away, never the directory it points to.
    struct stat st;
    if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (unlink(p.c_str()) != 0) return PathError(errno, p);
        LogDirectory(gHeld.count(p) ? "removed" : "broke", p);
        NoteDeleted(p);
        return 0;
    }
    if (rmdir(p.c_str()) != 0) return PathError(errno == ENOTEMPTY ? EACCES : errno, p);
    LogDirectory(gHeld.count(p) ? "removed" : "broke", p);
    NoteDeleted(p);
    return 0;
}

int16_t DosRename(const char* from, const char* to) {
    std::string f = VpcHostPath(from), t = VpcHostPath(to);
    if (int e = HostInjectedDiskError(f)) return PathError(e, f);
    if (int e = HostInjectedDiskError(t)) return PathError(e, t);
    if (rename(f.c_str(), t.c_str()) != 0) return PathError(errno, t);
    // The new name is only as lasting as the directory that holds it.
    size_t slash = t.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : t.substr(0, slash);
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        while (fsync(d) != 0 && errno == EINTR) {}
        close(d);
    }
    return 0;
}

int16_t DosGetAttributes(const char* name, uint16_t& attr) {
    attr = 0;
    struct stat st;
    std::string p = VpcHostPath(name);
    NoteLookAt(p);
    if (stat(p.c_str(), &st) != 0) {
        // A link that leads nowhere is still a name that is there (a stale lock can
        // be one): it shows as a plain file, which can be deleted.
        if (errno == ENOENT && lstat(p.c_str(), &st) == 0) return 0;
        return PathError(errno, p);
    }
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
    std::string dir = sep == std::string::npos ? "." : VpcHostPath(n.substr(0, sep + 1).c_str());
    std::string pat = n.substr(sep == std::string::npos ? from : sep + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (fnmatch(pat.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
        struct stat st;
        std::string full = dir + "/" + e->d_name;
        if (stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && !(attrMask & AttrDirectory)) continue;
        if (found) found->Assign(e->d_name);
        ok = true;
        break;
    }
    closedir(d);
    return ok;
}
