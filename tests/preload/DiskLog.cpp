// A library preloaded into the host program (LD_PRELOAD) that records, in order,
// every change the program makes to the files of one directory and every commit:
// opens, writes with their offsets and bytes, truncations, renames, deletions,
// directories made and removed, fsync and close. tests/e2e/lib/powercut.py rebuilds
// from such a record the directory a power cut or a kill at any point would leave.
//
// DISKLOG_DIR names the directory watched (its files and the lock directories in
// it); DISKLOG_FILE the record, one line an operation, names relative to the
// directory ("." for the directory itself):
//   O fd flags name      an open that succeeded (flags in hex)
//   W fd offset hexbytes a write of those bytes at that offset
//   T fd length          a truncation
//   S fd                 fsync or fdatasync
//   C fd                 close
//   R from to            rename          U name   unlink
//   M name               mkdir           D name   rmdir
// Nothing else of the program is changed: every call goes on to the C library's own.
// DISKLOG_COMMIT_DELAY_MS (without the two above, or with them) makes every fsync and
// fdatasync take that much longer, as on a slow disk: bench/lock_wait.py measures
// what a slow commit does to the other nodes' lock waits with it.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
int gLog = -1;
char gDir[PATH_MAX];
size_t gDirLen = 0;
bool gReady = false;
bool gTracked[4096];
long gCommitDelayUs = 0;

template <typename F> F Next(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

void Setup() {
    if (gReady) return;
    gReady = true;
    if (const char* d = getenv("DISKLOG_COMMIT_DELAY_MS")) gCommitDelayUs = atol(d) * 1000;
    const char* dir = getenv("DISKLOG_DIR");
    const char* file = getenv("DISKLOG_FILE");
    if (!dir || !file || !realpath(dir, gDir)) return;
    gDirLen = strlen(gDir);
    static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
    gLog = realOpen(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Writes one line of the record in one call, so lines never interleave.
void Put(const char* line, size_t n) {
    static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
    while (n > 0) {
        ssize_t w = realWrite(gLog, line, n);
        if (w <= 0) return;
        line += w;
        n -= (size_t)w;
    }
}

void Line(const char* fmt, ...) {
    char buf[PATH_MAX * 2 + 64];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) Put(buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}

// The name of path within the watched directory ("." for the directory itself),
// or false when it lies elsewhere. The last part need not exist yet.
bool Relative(int dirfd, const char* path, char* out, size_t room) {
    Setup();
    if (gLog < 0 || !path) return false;
    if (path[0] != '/' && dirfd != AT_FDCWD) return false;   // the program names files from here or in full
    char joined[2 * PATH_MAX];
    char cwd[PATH_MAX];
    if (path[0] != '/' && !getcwd(cwd, sizeof cwd)) return false;
    int n = path[0] == '/' ? snprintf(joined, sizeof joined, "%s", path)
                           : snprintf(joined, sizeof joined, "%s/%s", cwd, path);
    if (n < 0 || (size_t)n >= sizeof joined) return false;
    char* slash = strrchr(joined, '/');
    char last[PATH_MAX];
    if (strlen(slash + 1) >= sizeof last) return false;
    strcpy(last, slash + 1);
    if (slash == joined) slash[1] = 0; else *slash = 0;
    char real[PATH_MAX];
    if (!realpath(joined, real)) return false;
    char full[2 * PATH_MAX + 2];
    n = (last[0] == 0 || strcmp(last, ".") == 0) ? snprintf(full, sizeof full, "%s", real)
                                                 : snprintf(full, sizeof full, "%s/%s", real, last);
    if (n < 0 || (size_t)n >= sizeof full) return false;
    if (strncmp(full, gDir, gDirLen) != 0) return false;
    if (full[gDirLen] == 0) { snprintf(out, room, "."); return true; }
    if (full[gDirLen] != '/') return false;
    snprintf(out, room, "%s", full + gDirLen + 1);
    return true;
}

bool Tracked(int fd) { return gLog >= 0 && fd >= 0 && fd < 4096 && gTracked[fd]; }

void NoteOpen(int fd, int dirfd, const char* path, int flags) {
    char rel[PATH_MAX];
    if (fd < 0 || fd >= 4096 || !Relative(dirfd, path, rel, sizeof rel)) return;
    gTracked[fd] = true;
    Line("O %d %x %s\n", fd, (unsigned)flags, rel);
}

void NoteWrite(int fd, off_t at, const void* buf, ssize_t n) {
    if (!Tracked(fd) || n <= 0) return;
    size_t room = 64 + (size_t)n * 2;
    char* line = (char*)malloc(room);
    if (!line) return;
    int k = snprintf(line, room, "W %d %lld ", fd, (long long)at);
    static const char hex[] = "0123456789abcdef";
    const unsigned char* p = (const unsigned char*)buf;
    for (ssize_t i = 0; i < n; ++i) {
        line[k++] = hex[p[i] >> 4];
        line[k++] = hex[p[i] & 15];
    }
    line[k++] = '\n';
    Put(line, (size_t)k);
    free(line);
}

void NotePath(char op, const char* path) {
    char rel[PATH_MAX];
    if (Relative(AT_FDCWD, path, rel, sizeof rel)) Line("%c %s\n", op, rel);
}
}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static auto real = Next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }
    int fd = real(path, flags, mode);
    NoteOpen(fd, AT_FDCWD, path, flags);
    return fd;
}

int open64(const char* path, int flags, ...) {
    static auto real = Next<int (*)(const char*, int, ...)>("open64");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }
    int fd = real(path, flags, mode);
    NoteOpen(fd, AT_FDCWD, path, flags);
    return fd;
}

int openat(int dirfd, const char* path, int flags, ...) {
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }
    int fd = real(dirfd, path, flags, mode);
    NoteOpen(fd, dirfd, path, flags);
    return fd;
}

int openat64(int dirfd, const char* path, int flags, ...) {
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }
    int fd = real(dirfd, path, flags, mode);
    NoteOpen(fd, dirfd, path, flags);
    return fd;
}

int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

ssize_t write(int fd, const void* buf, size_t n) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    off_t at = Tracked(fd) ? lseek(fd, 0, SEEK_CUR) : 0;
    ssize_t r = real(fd, buf, n);
    NoteWrite(fd, at, buf, r);
    return r;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    ssize_t r = real(fd, buf, n, at);
    NoteWrite(fd, at, buf, r);
    return r;
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    ssize_t r = real(fd, buf, n, at);
    NoteWrite(fd, at, buf, r);
    return r;
}

int ftruncate(int fd, off_t len) {
    static auto real = Next<int (*)(int, off_t)>("ftruncate");
    int r = real(fd, len);
    if (r == 0 && Tracked(fd)) Line("T %d %lld\n", fd, (long long)len);
    return r;
}

int ftruncate64(int fd, off_t len) {
    static auto real = Next<int (*)(int, off_t)>("ftruncate64");
    int r = real(fd, len);
    if (r == 0 && Tracked(fd)) Line("T %d %lld\n", fd, (long long)len);
    return r;
}

static void SlowCommit() {
    Setup();
    if (gCommitDelayUs > 0) usleep((useconds_t)gCommitDelayUs);
}

int fsync(int fd) {
    static auto real = Next<int (*)(int)>("fsync");
    SlowCommit();
    int r = real(fd);
    if (r == 0 && Tracked(fd)) Line("S %d\n", fd);
    return r;
}

int fdatasync(int fd) {
    static auto real = Next<int (*)(int)>("fdatasync");
    SlowCommit();
    int r = real(fd);
    if (r == 0 && Tracked(fd)) Line("S %d\n", fd);
    return r;
}

int close(int fd) {
    static auto real = Next<int (*)(int)>("close");
    bool tracked = Tracked(fd);
    if (tracked) gTracked[fd] = false;
    int r = real(fd);
    if (tracked) Line("C %d\n", fd);
    return r;
}

int rename(const char* from, const char* to) {
    static auto real = Next<int (*)(const char*, const char*)>("rename");
    char a[PATH_MAX], b[PATH_MAX];
    bool ra = Relative(AT_FDCWD, from, a, sizeof a), rb = Relative(AT_FDCWD, to, b, sizeof b);
    int r = real(from, to);
    if (r == 0 && ra && rb) Line("R %s %s\n", a, b);
    return r;
}

int unlink(const char* path) {
    static auto real = Next<int (*)(const char*)>("unlink");
    char rel[PATH_MAX];
    bool mine = Relative(AT_FDCWD, path, rel, sizeof rel);
    int r = real(path);
    if (r == 0 && mine) Line("U %s\n", rel);
    return r;
}

int mkdir(const char* path, mode_t mode) {
    static auto real = Next<int (*)(const char*, mode_t)>("mkdir");
    int r = real(path, mode);
    if (r == 0) NotePath('M', path);
    return r;
}

int rmdir(const char* path) {
    static auto real = Next<int (*)(const char*)>("rmdir");
    char rel[PATH_MAX];
    bool mine = Relative(AT_FDCWD, path, rel, sizeof rel);
    int r = real(path);
    if (r == 0 && mine) Line("D %s\n", rel);
    return r;
}

}  // extern "C"
