// Host lines: null, in-memory, stdio, TCP (with optional telnet handling) and real
// serial devices, and the in-memory caller that tests play.
#include "pc/host/Lines.h"
#include "pc/host/VirtualPc.h"
#include "pc/host/Host.h"
#include "pc/Uart8250.h"
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <deque>

void HostBytes::Grow(size_t need) {
    size_t cap = Cap ? Cap : 256;
    while (cap < need) cap *= 2;
    std::unique_ptr<char[]> b(new char[cap]);
    if (Len) std::memcpy(b.get(), Buf.get(), Len);
    Buf = std::move(b);
    Cap = cap;
}
void HostBytes::append(const char* p, size_t n) {
    if (Len + n > Cap) Grow(Len + n);
    if (n) std::memcpy(Buf.get() + Len, p, n);
    Len += n;
}
void HostBytes::EraseFront(size_t n) {
    if (n >= Len) { Len = 0; return; }
    std::memmove(Buf.get(), Buf.get() + n, Len - n);
    Len -= n;
}
std::string HostBytes::Take() {
    std::string s = Copy();
    Buf.reset();
    Len = Cap = 0;
    return s;
}

namespace {

const uint8_t kCarrierUp = MsrDcd | MsrDsr | MsrCts;

// ---- Null line: nothing on the other end, no carrier ---------------------------------
struct NullLine : HostLine {
    NullLine() { Quiet = true; }
    bool Receive(uint8_t&) override { return false; }
    void Send(uint8_t) override {}
    uint8_t ModemStatus() override { return 0; }
    void Hangup() override {}
};

// ---- In-memory pair ---------------------------------------------------------------------
struct MemoryLine : HostLine {
    std::deque<uint8_t> FromCaller;
    // What the caller was sent since the line was wired or the last LineCallerTake:
    // what the reader has taken is let go, so a long-lived line does not grow.
    HostBytes ToCaller;
    uint8_t Msr = kCarrierUp;
    uint8_t Control = 0;
    bool CallerReading = true;

    MemoryLine() { Quiet = true; Resink(); }
    // Bytes go straight into the transcript while the caller reads and has carrier.
    void Resink() {
        Sink = (Msr & MsrDcd) && CallerReading ? &ToCaller : nullptr;
        SinkFrom = 0;
        SinkTo = (size_t)-1;
    }
    bool Receive(uint8_t& b) override {
        if (FromCaller.empty()) return false;
        b = FromCaller.front();
        FromCaller.pop_front();
        return true;
    }
    bool CanSend() override { return CallerReading || !(Msr & MsrDcd); }
    void Send(uint8_t b) override { if (Msr & MsrDcd) ToCaller.push_back((char)b); }
    uint8_t ModemStatus() override { return Msr; }
    void SetControl(uint8_t mcr) override { Control = mcr & (McrDtr | McrRts); }
    void Hangup() override { Msr = 0; NoteChange(); Resink(); }
};

MemoryLine* gMemory = nullptr;   // the line the Line* test calls act on

int64_t MonotonicMicros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// ---- Lines over file descriptors ---------------------------------------------------------
// Input is read in blocks into a small buffer; output is gathered and written in
// blocks, so a byte-at-a-time UART costs no system call per byte.
struct FdLine : HostLine {
    int In = -1, Out = -1;
    bool OwnFds = true;
    bool Carrier = true;
    bool Telnet = false;
    bool BlockingIn = false;     // stdin is not ours to make non-blocking: poll before reading
    bool IsSocket = false;
    uint8_t InBuf[4096];
    int InPos = 0, InLen = 0;
    HostBytes OutBuf;
    bool Held = false;           // OutBuf full: the caller takes nothing
    int64_t LastRead = 0;
    int64_t GatherFrom = 0;      // when the first byte now in OutBuf came
    // Readable from the moment input is taken off the socket until the next idle call:
    // a byte the program has not looked at yet must not let that idle call sleep on a
    // socket that is no longer readable.
    int Wake = -1;
    bool WakeArmed = false;
    int ArmedAtIdle = 0;
    int ReadAtIdle = 0;
    uint32_t QuietSeen = HostQuietWaits;   // HostQuietWaits at the last read
    static const size_t kOutLimit = 64 * 1024;   // beyond this the caller's side is "full"
    static const size_t kOutBlock = 4096;
    // Output is gathered at most this long (the machine flushes the lines before it
    // idles, so only a busy program's output waits at all); input is looked for at
    // least this often while the program is busy.
    static const int64_t kGatherUs = 2000;
    static const int64_t kReadEveryUs = 200;

    FdLine() {
        Counted = true;   // input and carrier move only in Fill and Lost
        Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (Wake >= 0) VpcAddIdleFd(Wake);
    }
    ~FdLine() override {
        Flush(true);
        if (In >= 0) VpcRemoveIdleFd(In);
        if (OwnFds) {
            if (In >= 0) close(In);
            if (Out >= 0 && Out != In) close(Out);
        }
        if (Wake >= 0) { VpcRemoveIdleFd(Wake); close(Wake); }
    }
    int Fd() const override { return Carrier ? In : -1; }

    void Arm(bool on) {
        if (Wake < 0 || on == WakeArmed) return;
        WakeArmed = on;
        uint64_t v = 1;
        ssize_t r = on ? write(Wake, &v, sizeof v) : read(Wake, &v, sizeof v);
        (void)r;
    }
    // Raw bytes from the descriptor into InBuf.
    void Fill() {
        if (!Carrier || InPos < InLen) return;
        InPos = InLen = 0;
        if (BlockingIn) {
            pollfd p{In, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return;
        }
        ssize_t n = read(In, InBuf, sizeof InBuf);
        if (n > 0) { InLen = (int)n; NoteChange(); Arm(true); ArmedAtIdle = VpcIdleCount(); }
        else if (n == 0 || (errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) Lost();
    }
    void Lost() {
        if (!Carrier) return;
        Carrier = false;
        NoteChange();
        Sink = nullptr;
        OutBuf.clear();
        Held = false;
        IdlePolls = 0;
        Arm(false);
        VpcRemoveIdleFd(In);
    }
    // Only what Poll has read: a system call per byte would cost more than the byte.
    bool RawByte(uint8_t& b) {
        if (InPos >= InLen) return false;
        b = InBuf[InPos++];
        return true;
    }
    bool Receive(uint8_t& b) override { return Telnet ? TelnetReceive(b) : RawByte(b); }
    bool CanSend() override {
        if (OutBuf.size() >= kOutLimit) Flush(false);
        bool room = !Carrier || OutBuf.size() < kOutLimit;
        if (!room && !Held) { Held = true; NoteChange(); }
        return room;
    }
    void Send(uint8_t b) override {
        if (!Carrier) return;
        // From the third byte of a block to the last before it is full, a byte is only
        // appended (no clock, no flush): the UART model may do that itself.
        if (!Telnet) { Sink = &OutBuf; SinkFrom = 2; SinkTo = kOutBlock - 1; }
        if (OutBuf.empty()) GatherFrom = MonotonicMicros();
        OutBuf.push_back((char)b);
        if (Telnet && b == 0xFF) OutBuf.push_back((char)0xFF);   // a data byte 255 is IAC IAC
        // A block goes at once; anything less is gathered until the machine idles (the
        // end of an answer: the program waits for the next key) or for kGatherUs, so an
        // answer leaves in one write, as a program writing it whole would send it.
        if (OutBuf.size() >= kOutBlock) Flush(false);
    }
    // A write that never blocks, whatever the descriptor: a caller who stops reading
    // must leave the program free to notice (the output rule, a signal, a hang-up).
    // send() on a socket: a caller gone away is a lost carrier, not a SIGPIPE. Our own
    // descriptors are non-blocking already; a shared one (stdout, whose file description
    // the BBS holds too) is made non-blocking for the one write and put back at once.
    ssize_t WriteOut(const char* p, size_t n) {
        if (IsSocket) return send(Out, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (OwnFds) return write(Out, p, n);
        int fl = fcntl(Out, F_GETFL);
        if (fl < 0 || (fl & O_NONBLOCK)) return write(Out, p, n);
        fcntl(Out, F_SETFL, fl | O_NONBLOCK);
        ssize_t r = write(Out, p, n);
        int e = errno;
        fcntl(Out, F_SETFL, fl);
        errno = e;
        return r;
    }
    void Flush(bool wait) override {
        while (Carrier && !OutBuf.empty()) {
            ssize_t n = WriteOut(OutBuf.data(), OutBuf.size());
            if (n > 0) {
                OutBuf.EraseFront((size_t)n);
                if (OutBuf.empty()) IdlePolls = 0;   // the next poll looks at once again
                if (Held && OutBuf.size() < kOutLimit) { Held = false; NoteChange(); }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait) return;   // the caller's side is full: the rest waits for a later poll
                pollfd p{Out, POLLOUT, 0};
                if (poll(&p, 1, 1000) <= 0) { Lost(); return; }   // a caller who takes nothing for a second is gone
                continue;
            }
            Lost();
        }
    }
    void Poll() override {
        // The UART model polls at every port access; system calls (and even the clock)
        // stay rare all the same.
        // During an output burst (port accesses by the dozen per byte) only every 64th
        // call even looks at the clock; a waiting program polls seldom and is seen at once.
        if (IdlePolls) { --IdlePolls; return; }
        if (!OutBuf.empty()) IdlePolls = 63;
        if (WakeArmed) {
            // One idle call after the input came is enough to have looked at it; a second
            // one ends the wake-ups even while bytes wait that nobody takes (a full ring).
            int since = VpcIdleCount() - ArmedAtIdle;
            if (since >= 2 || (since >= 1 && InPos >= InLen)) Arm(false);
        }
        int64_t now = MonotonicMicros();
        if (!OutBuf.empty() && now - GatherFrom >= kGatherUs) Flush(false);
        // Reads at most every kReadEveryUs while the program is busy; at once after an
        // idle call, which is where a waiting program looks for its next key.
        int idles = VpcIdleCount();
        if (now - LastRead < kReadEveryUs && idles == ReadAtIdle) return;
        LastRead = now;
        ReadAtIdle = idles;
        // A wait on the descriptors since the last read found this one never readable:
        // nothing came after that read (what was left then kept it readable), so this
        // read is done. What comes after the wait is read at the next poll.
        if (QuietSeen != HostQuietWaits) { QuietSeen = HostQuietWaits; return; }
        Fill();
    }
    // A caller who stops reading holds our output back as a modem with a full buffer
    // would: Clear To Send falls while the buffer is full, so a stall names the far end.
    uint8_t ModemStatus() override { return Carrier ? (Held ? kCarrierUp & ~MsrCts : kCarrierUp) : 0; }
    void Hangup() override { Lost(); }

    // ---- Telnet inside the line ----
    // Commands are answered or dropped, IAC IAC is a data 255, CR NUL and CR LF are CR.
    // Options follow the Q method of RFC 1143: each side of each option is NO, YES, or
    // waiting for the answer to our own request, and a request is answered only when it
    // would change that state, so no two ends can loop. An option we refuse is refused
    // once: the same request again is not answered a second time. A reply is queued
    // only while the output buffer has room, so a caller who floods us with requests
    // and never reads cannot grow it.
    enum { Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240 };
    enum { OptBinary = 0, OptEcho = 1, OptSga = 3 };
    enum OptState : uint8_t { OptNo, OptYes, OptWantNo, OptWantYes };
    int TelnetState = 0;   // 0 data, 1 after IAC, 2 after WILL/WONT/DO/DONT, 3 in SB, 4 IAC in SB, 5 after CR
    uint8_t TelnetVerb = 0;
    uint8_t Us[256] = {};        // our side of each option (WILL/WONT)
    uint8_t Him[256] = {};       // the caller's side (DO/DONT)
    bool Refused[2][256] = {};   // [0] a DO we answered WONT, [1] a WILL we answered DONT

    static bool WeOffer(uint8_t opt) { return opt == OptEcho || opt == OptSga || opt == OptBinary; }
    static bool WeAccept(uint8_t opt) { return opt == OptSga || opt == OptBinary; }

    void Reply(uint8_t verb, uint8_t opt, bool flush = true) {
        if (OutBuf.size() + 3 > kOutLimit) return;   // a caller who does not read gets no more answers
        const uint8_t r[] = {Iac, verb, opt};
        OutBuf.append((const char*)r, sizeof r);
        if (flush) Flush(false);
    }
    // Our offer: we echo, suppress go-ahead and send binary, and ask the caller to
    // suppress go-ahead too.
    void Negotiate() {
        Us[OptEcho] = Us[OptSga] = Us[OptBinary] = OptWantYes;
        Him[OptSga] = OptWantYes;
        Reply(Will, OptEcho, false);
        Reply(Will, OptSga, false);
        Reply(Do, OptSga, false);
        Reply(Will, OptBinary);
    }
    void Answer(uint8_t verb, uint8_t opt) {
        bool aboutUs = verb == Do || verb == Dont;
        bool on = verb == Do || verb == Will;
        uint8_t& st = aboutUs ? Us[opt] : Him[opt];
        uint8_t yes = aboutUs ? Will : Do, no = aboutUs ? Wont : Dont;
        bool wanted = aboutUs ? WeOffer(opt) : WeAccept(opt);
        switch (st) {
            case OptNo:
                if (!on) return;
                if (wanted) { st = OptYes; Reply(yes, opt); return; }
                if (Refused[aboutUs ? 0 : 1][opt]) return;   // refused once already
                Refused[aboutUs ? 0 : 1][opt] = true;
                Reply(no, opt);
                return;
            case OptYes:
                if (on) return;
                st = OptNo;
                Reply(no, opt);
                return;
            case OptWantNo: st = OptNo; return;              // our request answered (or refused)
            case OptWantYes: st = on ? OptYes : OptNo; return;
        }
    }
    bool TelnetReceive(uint8_t& out) {
        uint8_t b;
        while (RawByte(b)) {
            switch (TelnetState) {
                case 0:
                    if (b == Iac) { TelnetState = 1; continue; }
                    if (b == '\r') TelnetState = 5;
                    out = b; return true;
                case 5:
                    TelnetState = 0;
                    if (b == 0 || b == '\n') continue;   // the NVT's end of line is our CR
                    if (b == Iac) { TelnetState = 1; continue; }
                    if (b == '\r') TelnetState = 5;
                    out = b; return true;
                case 1:
                    if (b == Iac) { TelnetState = 0; out = b; return true; }
                    if (b >= Will && b <= Dont) { TelnetVerb = b; TelnetState = 2; continue; }
                    TelnetState = b == Sb ? 3 : 0;   // NOP, AYT, GA, ... are dropped
                    continue;
                case 2: Answer(TelnetVerb, b); TelnetState = 0; continue;
                case 3: if (b == Iac) TelnetState = 4; continue;
                case 4: TelnetState = b == Se ? 0 : 3; continue;
            }
        }
        return false;
    }
};

void SetNonBlocking(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// ---- Real serial device ----------------------------------------------------------------------
struct SerialLine : FdLine {
    uint8_t Modem = 0;
    SerialLine() { Counted = false; }   // the device's modem lines move on their own
    speed_t SpeedFor(uint16_t divisor) {
        static const struct { int32_t Rate; speed_t Code; } kSpeeds[] = {
            {300, B300}, {600, B600}, {1200, B1200}, {2400, B2400}, {4800, B4800},
            {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
        };
        int32_t rate = divisor ? UartClockRate / divisor : UartClockRate;
        speed_t best = B115200;
        for (auto& s : kSpeeds) if (s.Rate <= rate) best = s.Code;   // nearest not above
        return best;
    }
    void SetDivisor(uint16_t divisor) override {
        termios t;
        if (tcgetattr(In, &t) != 0) return;
        speed_t sp = SpeedFor(divisor);
        cfsetispeed(&t, sp);
        cfsetospeed(&t, sp);
        tcsetattr(In, TCSANOW, &t);
    }
    void SetControl(uint8_t mcr) override {
        int bits = TIOCM_DTR | TIOCM_RTS;
        int on = ((mcr & McrDtr) ? TIOCM_DTR : 0) | ((mcr & McrRts) ? TIOCM_RTS : 0);
        int off = bits & ~on;
        if (on) ioctl(In, TIOCMBIS, &on);
        if (off) ioctl(In, TIOCMBIC, &off);
    }
    uint8_t ModemStatus() override {
        if (!Carrier) return 0;
        int m = 0;
        // A pseudo-terminal has no modem lines: its carrier is the other side being there.
        if (ioctl(In, TIOCMGET, &m) != 0) return FdLine::ModemStatus();
        return (uint8_t)(((m & TIOCM_CTS) ? MsrCts : 0) | ((m & TIOCM_DSR) ? MsrDsr : 0) |
                         ((m & TIOCM_RI) ? MsrRi : 0) | ((m & TIOCM_CAR) ? MsrDcd : 0));
    }
};

std::unique_ptr<HostLine> SocketLine(int fd, bool telnet) {
    auto l = std::make_unique<FdLine>();
    l->In = l->Out = fd;
    l->IsSocket = true;
    l->Telnet = telnet;
    SetNonBlocking(fd);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);   // a key echo should not wait
    VpcAddIdleFd(fd);
    if (telnet) l->Negotiate();
    return l;
}

bool SplitHostPort(const std::string& s, std::string& host, std::string& port) {
    size_t c = s.rfind(':');
    if (c == std::string::npos) { host = ""; port = s; }
    else { host = s.substr(0, c); port = s.substr(c + 1); }
    return !port.empty();
}

// ---- TCP listener: takes its caller when the port is opened -------------------------------
// As a modem answers once the program raises DTR, so does this line: until then it has
// no carrier and holds no socket, so a run that never opens the port (the notice,
// CONFIG, a start-up error) neither waits for a caller nor listens. The wait for the
// caller ends on SIGHUP, SIGTERM and SIGINT through the program's normal end. One
// caller per run: the line listens once.
struct ListenLine : HostLine {
    std::string Where, Host, Port;
    bool Telnet = false;
    bool Answered = false;
    std::unique_ptr<HostLine> Call;

    bool Receive(uint8_t& b) override { return Call && Call->Receive(b); }
    bool CanSend() override { return !Call || Call->CanSend(); }
    void Send(uint8_t b) override { if (Call) Call->Send(b); }
    void Flush(bool wait) override { if (Call) Call->Flush(wait); }
    uint8_t ModemStatus() override { return Call ? Call->ModemStatus() : 0; }
    void SetControl(uint8_t mcr) override {
        if (!Answered && (mcr & McrDtr)) { Answered = true; Answer(); }
        if (Call) Call->SetControl(mcr);
    }
    void SetDivisor(uint16_t divisor) override { if (Call) Call->SetDivisor(divisor); }
    void Poll() override { if (Call) Call->Poll(); }
    int Fd() const override { return Call ? Call->Fd() : -1; }
    void Hangup() override { Answered = true; if (Call) Call->Hangup(); }
    // Once answered, the listener has nothing more to do: the caller's socket line takes
    // its place, so that every port access reaches it without going through here.
    std::unique_ptr<HostLine> Successor() override { return std::move(Call); }

    int Listen(std::string& error) {
        addrinfo hints{}, *res = nullptr;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        if (getaddrinfo(Host.c_str(), Port.c_str(), &hints, &res) != 0 || !res) {
            error = "cannot resolve " + Where;
            return -1;
        }
        int s = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, res->ai_protocol);
        int one = 1;
        if (s >= 0) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (s < 0 || bind(s, res->ai_addr, res->ai_addrlen) != 0 || listen(s, 1) != 0) {
            error = "cannot listen on " + Host + " port " + Port + ": " + std::strerror(errno);
            if (s >= 0) close(s);
            s = -1;
        }
        freeaddrinfo(res);
        return s;
    }
    void Answer() {
        std::string error;
        int s = Listen(error);
        if (s < 0) { HostTerminalMessage("korvelsq: " + error); return; }   // no caller: no carrier
        // On the sysop's terminal the local screen is showing; elsewhere say what we wait for.
        if (HostTerminalInFd() < 0 || !isatty(2))
            std::fprintf(stderr, "korvelsq: waiting for a caller on %s port %s\n", Host.c_str(), Port.c_str());
        int c = -1;
        while (c < 0) {
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
                    HostTerminalMessage(std::string("korvelsq: accept failed: ") + std::strerror(errno));
                    close(s);
                    return;
                }
            }
            if (c < 0 && VpcSignalPending()) {
                close(s);             // nothing is left listening while the program ends
                VpcCheckSignals();    // the end the signal asks for
                return;
            }
            if (c < 0) VpcTerminalPump();
        }
        close(s);
        Call = SocketLine(c, Telnet);
    }
};

std::unique_ptr<HostLine> TcpListen(const std::string& where, bool telnet, std::string& error) {
    auto l = std::make_unique<ListenLine>();
    if (!SplitHostPort(where, l->Host, l->Port)) { error = "no port in " + where; return nullptr; }
    if (l->Host.size() >= 2 && l->Host.front() == '[' && l->Host.back() == ']')
        l->Host = l->Host.substr(1, l->Host.size() - 2);   // [::1]:2323
    if (l->Host.empty()) l->Host = "127.0.0.1";             // only this machine, unless told
    // The address is checked now, so a mistyped setting ends the start-up.
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    if (getaddrinfo(l->Host.c_str(), l->Port.c_str(), &hints, &res) != 0 || !res) {
        error = "cannot resolve " + where; return nullptr;
    }
    freeaddrinfo(res);
    l->Where = where;
    l->Telnet = telnet;
    return l;
}

std::unique_ptr<HostLine> TcpConnect(const std::string& where, bool telnet, std::string& error) {
    std::string host, port;
    if (!SplitHostPort(where, host, port) || host.empty()) { error = "need host:port, not " + where; return nullptr; }
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
        error = "cannot resolve " + where; return nullptr;
    }
    int s = -1;
    for (addrinfo* a = res; a; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s >= 0 && connect(s, a->ai_addr, a->ai_addrlen) == 0) break;
        if (s >= 0) close(s);
        s = -1;
    }
    freeaddrinfo(res);
    if (s < 0) { error = "cannot connect to " + where; return nullptr; }
    return SocketLine(s, telnet);
}

std::unique_ptr<HostLine> SerialDevice(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) { error = "cannot open " + path + ": " + std::strerror(errno); return nullptr; }
    termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CREAD;
        t.c_cflag &= ~(CLOCAL | CRTSCTS);   // the program watches DCD and CTS itself
        tcsetattr(fd, TCSANOW, &t);
    }
    auto l = std::make_unique<SerialLine>();
    l->In = l->Out = fd;
    VpcAddIdleFd(fd);
    return l;
}

MemoryLine& Memory() {
    if (!gMemory) VpcWireMemoryLine(1);
    return *gMemory;
}

}  // namespace

std::unique_ptr<HostLine> HostNullLine() { return std::make_unique<NullLine>(); }
std::unique_ptr<HostLine> HostSocketLine(int fd, bool telnet) { return SocketLine(fd, telnet); }

namespace {
struct LineKindRow { HostLineKind Kind; const char* Word; const char* Argument; };
#define KORVEL_HOST_LINE_KIND_ROW(name, word, argument, what) {name, word, argument},
const LineKindRow kLineKinds[] = {KORVEL_HOST_LINE_KINDS(KORVEL_HOST_LINE_KIND_ROW)};
#undef KORVEL_HOST_LINE_KIND_ROW

std::unique_ptr<HostLine> StdioLine(bool telnet) {
    auto l = std::make_unique<FdLine>();   // the caller is on our own stdin and stdout
    l->In = 0; l->Out = 1; l->OwnFds = false; l->Telnet = telnet; l->BlockingIn = true;
    struct stat st;
    l->IsSocket = fstat(1, &st) == 0 && S_ISSOCK(st.st_mode);   // a BBS that hands us its socket
    HostStdioTerminalRaw();   // a terminal's keys come as typed, Ctrl-C among them
    VpcAddIdleFd(0);
    return l;
}

std::unique_ptr<HostLine> MakeKind(HostLineKind kind, const std::string& argument, bool telnet,
                                   std::string& error) {
    switch (kind) {
        case LineNone: return HostNullLine();
        case LineMemory: return std::make_unique<MemoryLine>();
        case LineStdio: return StdioLine(telnet);
        case LineTcpListen: return TcpListen(argument, telnet, error);
        case LineTcpConnect: return TcpConnect(argument, telnet, error);
        case LineSerial: return SerialDevice(argument, error);
    }
    return nullptr;
}
}  // namespace

std::string HostLineKindList() {
    std::string s;
    for (const LineKindRow& k : kLineKinds) {
        if (!s.empty()) s += ", ";
        s += std::string(k.Word) + k.Argument;
    }
    return s;
}

std::unique_ptr<HostLine> HostMakeLine(const std::string& settingIn, std::string& error) {
    std::string setting = settingIn;
    bool telnet = false;
    size_t comma = setting.find(',');
    if (comma != std::string::npos) {
        std::string opt = setting.substr(comma + 1);
        setting = setting.substr(0, comma);
        if (opt == "telnet") telnet = true;
        else { error = "unknown line option " + opt; return nullptr; }
    }
    if (setting.empty()) return HostNullLine();
    for (const LineKindRow& k : kLineKinds) {
        size_t n = std::strlen(k.Word);
        bool takesArgument = k.Word[n - 1] == ':';
        if (takesArgument ? setting.compare(0, n, k.Word) == 0 : setting == k.Word)
            return MakeKind(k.Kind, setting.substr(takesArgument ? n : setting.size()), telnet, error);
    }
    error = "unknown line " + setting + " (one of: " + HostLineKindList() + ")";
    return nullptr;
}

// ---- The in-memory caller -------------------------------------------------------------------
HostLine* VpcWireMemoryLine(int com) {
    auto l = std::make_unique<MemoryLine>();
    MemoryLine* raw = l.get();
    VpcWireLine(com, std::move(l));
    gMemory = raw;
    return raw;
}
void HostForgetMemoryLine(HostLine* line) {
    if (line == gMemory) gMemory = nullptr;
}
void LineCallerSend(const std::string& bytes) {
    MemoryLine& m = Memory();
    for (char c : bytes) m.FromCaller.push_back((uint8_t)c);
    m.NoteChange();
}
std::string LineCallerReceived() { return Memory().ToCaller.Copy(); }
std::string LineCallerTake() {
    return Memory().ToCaller.Take();
}
size_t LineCallerPending() { return Memory().FromCaller.size(); }
void LineSetModemStatus(uint8_t msr) {
    MemoryLine& m = Memory();
    m.Msr = msr & MsrLineMask;
    m.NoteChange();
    m.Resink();
}
void LineDropCarrier() { LineSetModemStatus(0); }
void LineHangUp(LineHangup how) {
    uint8_t msr = Memory().Msr;
    switch (how) {
        case HangupDcd: msr &= (uint8_t)~MsrDcd; break;
        case HangupDsrCts: msr &= (uint8_t)~(MsrDsr | MsrCts); break;
        case HangupNothing: break;
    }
    LineSetModemStatus(msr);
}
const char* LineHangupText(LineHangup how) {
#define KORVEL_LINE_HANGUP_TEXT(name, what) case name: return what;
    switch (how) { KORVEL_LINE_HANGUPS(KORVEL_LINE_HANGUP_TEXT) }
#undef KORVEL_LINE_HANGUP_TEXT
    return "";
}
void LineRaiseCarrier() { LineSetModemStatus(kCarrierUp); }
uint8_t LineControl() { return Memory().Control; }
void LineSetCallerReading(bool on) {
    MemoryLine& m = Memory();
    m.CallerReading = on;
    m.NoteChange();
    m.Resink();
}
