// The host lines under the port layer: a socket line with and without telnet handling,
// carrier following the socket, and the hang-up hook.
#include "tests/support/TestSupport.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include "serial/Uart.h"
#include "pc/Uart8250.h"
#include "pc/Dos.h"
#include "doorkit/Environment.h"
#include "tests/support/RemoteCall.h"
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <pty.h>
#include <termios.h>
#include <thread>

namespace {

class PortHostLineTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    }
    void TearDown() override {
        UartCloseAll();
        VpcWireLine(1, nullptr);
        if (fds_[1] >= 0) close(fds_[1]);
        MachineTest::TearDown();
    }
    // What the peer (the caller's end) has been sent so far.
    std::string PeerRead() {
        std::string s;
        char b[4096];
        pollfd p{fds_[1], POLLIN, 0};
        while (poll(&p, 1, 50) > 0) {
            ssize_t n = read(fds_[1], b, sizeof b);
            if (n <= 0) break;
            s.append(b, (size_t)n);
        }
        return s;
    }
    void PeerWrite(const std::string& s) { ASSERT_EQ(write(fds_[1], s.data(), s.size()), (ssize_t)s.size()); }
    static std::string Drain(HostLine& l) {
        std::string s;
        uint8_t b;
        for (int i = 0; i < 20; ++i) {
            usleep(1000);
            l.Poll();
            while (l.Receive(b)) s.push_back((char)b);
        }
        return s;
    }
    int fds_[2] = {-1, -1};
};

const std::string kIac = "\xFF";

TEST_F(PortHostLineTest, TelnetIsHandledInsideTheLine) {
    auto line = HostSocketLine(fds_[0], true);
    EXPECT_EQ(PeerRead(), std::string("\xFF\xFB\x01" "\xFF\xFB\x03" "\xFF\xFD\x03" "\xFF\xFB\x00", 12));   // WILL ECHO, WILL SGA, DO SGA, WILL BINARY
    PeerWrite(std::string("a") + kIac + kIac + "b" + std::string("\r\0", 2) + "c\r\nd" +
              kIac + "\xFD\x18" +                  // DO TERMINAL-TYPE: refused
              kIac + "\xFB\x1F" +                  // WILL NAWS: refused
              kIac + std::string("\xFA\x1F\x00\x50\x00\x19", 6) + kIac + "\xF0" +   // a sub-negotiation: dropped
              kIac + "\xF1" +                      // NOP: dropped
              kIac + "\xFD\x01" +                  // DO ECHO: already offered, no answer
              "e\r");
    EXPECT_EQ(Drain(*line), "a\xFF" "b\rc\rde\r");
    EXPECT_EQ(PeerRead(), "\xFF\xFC\x18" "\xFF\xFE\x1F");
    for (uint8_t b : {(uint8_t)'x', (uint8_t)0xFF, (uint8_t)'\r', (uint8_t)'y'}) line->Send(b);
    line->Flush(true);
    EXPECT_EQ(PeerRead(), "x\xFF\xFF\ry");               // only IAC is doubled
}

// Options by the Q method (RFC 1143): a request that would not change an option's
// state is not answered, one that does is answered once, and an option we refuse is
// refused once however often it is asked for.
TEST_F(PortHostLineTest, TelnetAnswersARequestOnlyWhenItChangesTheOption) {
    auto line = HostSocketLine(fds_[0], true);
    PeerRead();   // our offer
    std::string in;
    for (int i = 0; i < 1000; ++i) in += kIac + "\xFD\x63" + kIac + "\xFB\x62";   // DO 99, WILL 98
    in += kIac + "\xFD\x01";   // DO ECHO: the answer to our WILL, nothing to say
    in += kIac + std::string("\xFB\x00", 2);   // WILL BINARY: accepted with DO BINARY
    in += kIac + std::string("\xFB\x00", 2);   // again: already on, no answer
    in += kIac + "\xFE\x01";   // DONT ECHO: off, confirmed with WONT ECHO
    in += kIac + "\xFE\x01";   // again: already off
    in += kIac + "\xFD\x01";   // DO ECHO: on again, WILL ECHO
    in += kIac + "\xFB\x03";   // WILL SGA: the answer to our DO, nothing to say
    in += kIac + "\xFC\x03";   // WONT SGA: the caller's SGA off, confirmed with DONT SGA
    in += "z";
    PeerWrite(in);
    EXPECT_EQ(Drain(*line), "z");
    EXPECT_EQ(PeerRead(), std::string("\xFF\xFC\x63" "\xFF\xFE\x62" "\xFF\xFD\x00" "\xFF\xFC\x01" "\xFF\xFB\x01"
                                      "\xFF\xFE\x03", 18));
}

// A caller who toggles an option on and off for ever and never reads: what is queued
// for him stays within the line's buffer (64 KiB) and the socket's own, and his keys
// are still taken.
TEST_F(PortHostLineTest, TelnetRepliesToACallerWhoDoesNotReadStayBounded) {
    auto line = HostSocketLine(fds_[0], true);
    PeerRead();
    int sndbuf = 0, rcvbuf = 0;
    socklen_t len = sizeof sndbuf;
    getsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, &len);
    len = sizeof rcvbuf;
    getsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &rcvbuf, &len);
    std::string toggles;
    for (int i = 0; i < 1000; ++i) toggles += kIac + "\xFE\x01" + kIac + "\xFD\x01";   // DONT ECHO, DO ECHO
    const size_t kSent = 200 * toggles.size();   // 1.2 MB asking for 1.2 MB of answers
    std::string keys;
    auto take = [&] {
        uint8_t b;
        for (int i = 0; i < 128; ++i) {   // the UART model polls at every port access
            line->Poll();
            while (line->Receive(b)) keys.push_back((char)b);
        }
        usleep(200);
    };
    int spins = 0;
    for (size_t sent = 0; sent < kSent; sent += toggles.size()) {
        std::string pending = toggles + "k";
        while (!pending.empty() && ++spins < 100000) {
            ssize_t n = send(fds_[1], pending.data(), pending.size(), MSG_DONTWAIT);
            if (n > 0) pending.erase(0, (size_t)n);
            take();
        }
    }
    while (keys.size() < 200 && ++spins < 100000) take();
    ASSERT_LT(spins, 100000);
    EXPECT_EQ(keys, std::string(200, 'k'));
    size_t answered = PeerRead().size();
    EXPECT_GT(answered, 0u);
    EXPECT_LE(answered, 64u * 1024 + (size_t)sndbuf + (size_t)rcvbuf);
}

TEST_F(PortHostLineTest, RawSocketLinePassesEveryByteAndLosesCarrierOnClose) {
    auto line = HostSocketLine(fds_[0], false);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back((char)i);
    PeerWrite(all);
    EXPECT_EQ(Drain(*line), all);
    for (char c : all) line->Send((uint8_t)c);
    line->Flush(true);
    EXPECT_EQ(PeerRead(), all);
    EXPECT_EQ(PeerRead(), "");                           // nothing was negotiated
    EXPECT_TRUE(line->ModemStatus() & MsrDcd);
    close(fds_[1]);
    fds_[1] = -1;
    line->Send('x');                                     // into a closed socket: no SIGPIPE,
    line->Flush(true);                                   // just a lost carrier
    EXPECT_EQ(line->ModemStatus() & MsrDcd, 0);
}

TEST_F(PortHostLineTest, CarrierThroughTheDriverFollowsTheSocket) {
    VpcWireLine(1, HostSocketLine(fds_[0], false));
    FreshSerial();
    PortOpen(1);
    PortSetBaud(38400);
    EXPECT_TRUE(PortCarrier());
    for (char c : std::string("\x1b[2JWelcome\r\n")) PortSendChar((uint8_t)c);
    PortFlushOutput();
    PortClose(1);                                        // lets go of the line: buffered bytes leave
    EXPECT_EQ(PeerRead(), "\x1b[2JWelcome\r\n");
    PortOpen(1);
    PeerWrite("k");
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) { usleep(1000); CpuEnableInterrupts(); ready = PortCharReady(); }
    ASSERT_TRUE(ready);
    uint8_t ch = 0;
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 'k');
    close(fds_[1]);
    fds_[1] = -1;
    bool carrier = true;
    for (int i = 0; i < 50 && carrier; ++i) { usleep(1000); carrier = PortCarrier(); }
    EXPECT_FALSE(carrier);
}

// In the middle of a burst of output the line is looked at only now and then; a key
// the caller types then is still taken within a few bytes, and every byte arrives.
TEST_F(PortHostLineTest, KeyTypedDuringABurstIsSeenWithinAFewBytes) {
    VpcWireLine(1, HostSocketLine(fds_[0], false));
    FreshSerial();
    PortOpen(1);
    PortSetBaud(38400);
    std::string sent;
    for (int i = 0; i < 3000; ++i) { sent.push_back((char)('a' + i % 26)); PortSendChar((uint8_t)sent.back()); }
    PeerWrite("k");
    usleep(2000);   // past the line's shortest pause between reads
    int more = 0;
    while (!PortCharReady() && more < 1000) { sent.push_back('.'); PortSendChar('.'); ++more; }
    EXPECT_LE(more, 64);
    uint8_t ch = 0;
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 'k');
    PortFlushOutput();
    PortClose(1);
    EXPECT_EQ(PeerRead(), sent);
}

// A waiting program's idle call is where it looks for its next key: one that came
// during a burst of output is there right after the idle call, not some polls later.
TEST_F(PortHostLineTest, KeyWaitingAtAnIdleCallIsTakenRightAfterIt) {
    VpcWireLine(1, HostSocketLine(fds_[0], false));
    FreshSerial();
    PortOpen(1);
    PortSetBaud(38400);
    for (int burst = 0; burst < 8; ++burst) {
        SCOPED_TRACE(burst);
        for (int i = 0; i < 1000 + 7 * burst; ++i) PortSendChar('.');
        PeerWrite("k");
        usleep(1000);
        VpcIdle(50);   // output goes out; the key is there to be read
        CpuEnableInterrupts();
        ASSERT_TRUE(PortCharReady());
        uint8_t ch = 0;
        PortReceiveChar(ch);
        EXPECT_EQ(ch, 'k');
    }
}

TEST_F(PortHostLineTest, HangupDropsTheCarrierForGood) {
    auto line = HostSocketLine(fds_[0], false);
    EXPECT_TRUE(line->ModemStatus() & MsrDcd);
    line->Hangup();
    EXPECT_EQ(line->ModemStatus() & MsrDcd, 0);
    PeerWrite("late");
    EXPECT_EQ(Drain(*line), "");
}

// Up to n bytes from fd, waiting at most a second for each: the tty layer hands a
// pty's writes to the master side on its own time, so one read may see only the
// first of several writes.
ssize_t ReadFully(int fd, char* b, size_t n) {
    size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        ssize_t r = read(fd, b + got, n - got);
        if (r <= 0) break;
        got += (size_t)r;
    }
    return (ssize_t)got;
}

// A listening socket on a free loopback port; returns the port.
int ListenLoopback(int& fd) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 1) != 0 || getsockname(fd, (sockaddr*)&a, &len) != 0) return -1;
    return ntohs(a.sin_port);
}

TEST_F(PortHostLineTest, TcpConnectAndListenLinesFromTheirSettings) {
    int server;
    int port = ListenLoopback(server);
    ASSERT_GT(port, 0);
    std::string error;
    auto out = HostMakeLine("tcp-connect:127.0.0.1:" + std::to_string(port), error);
    ASSERT_NE(out, nullptr) << error;
    int far = accept(server, nullptr, nullptr);
    close(server);
    out->Send('c');
    out->Flush(true);
    char b = 0;
    EXPECT_EQ(read(far, &b, 1), 1);
    EXPECT_EQ(b, 'c');
    close(far);

    // tcp-listen neither listens nor waits until DTR rises (the port is opened); then
    // it waits for its caller: find a free port, let it go, and call it.
    port = ListenLoopback(server);
    close(server);
    auto in = HostMakeLine("tcp-listen:127.0.0.1:" + std::to_string(port) + ",telnet", error);
    ASSERT_NE(in, nullptr) << error;
    EXPECT_EQ(in->ModemStatus() & MsrDcd, 0);
    auto dialOnce = [&] {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(s, (sockaddr*)&a, sizeof a) == 0) return s;
        close(s);
        return -1;
    };
    int early = dialOnce();
    EXPECT_LT(early, 0) << "nothing listens before the port is opened";
    if (early >= 0) close(early);
    in->SetControl(McrRts);                           // RTS alone is no answer
    EXPECT_EQ(in->ModemStatus() & MsrDcd, 0);
    int caller = -1;
    std::thread dial([&] {
        for (int i = 0; i < 200 && caller < 0; ++i) {
            caller = dialOnce();
            if (caller < 0) usleep(5000);
        }
    });
    in->SetControl(McrDtr | McrRts);
    dial.join();
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(in->ModemStatus() & MsrDcd);
    char offer[12];
    EXPECT_EQ(read(caller, offer, sizeof offer), (ssize_t)sizeof offer);   // the telnet offer came first
    EXPECT_EQ((uint8_t)offer[0], 0xFF);
    int second = dialOnce();                          // one caller: the listener is gone
    EXPECT_LT(second, 0);
    if (second >= 0) close(second);
    close(caller);
}

// Once it has its caller, a listening line gives way to the caller's socket line;
// the call goes on through either driver as before: keys in, output out, and the
// carrier falls when the caller hangs up.
TEST_F(PortHostLineTest, ListenLineCarriesItsCallThroughEitherDriver) {
    for (CallDriver driver : {CallDriver::Internal, CallDriver::Fossil}) {
        SCOPED_TRACE(driver == CallDriver::Internal ? "internal" : "fossil");
        Restart();
        int server;
        int port = ListenLoopback(server);
        ASSERT_GT(port, 0);
        close(server);
        std::string error;
        auto line = HostMakeLine("tcp-listen:127.0.0.1:" + std::to_string(port), error);
        ASSERT_NE(line, nullptr) << error;
        VpcWireLine(1, std::move(line));
        if (driver == CallDriver::Fossil) VpcInstallFossil(true);
        FreshSerial();
        FreshDoorState();
        int caller = -1;
        std::thread dial([&] {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons((uint16_t)port);
            for (int i = 0; i < 400 && caller < 0; ++i) {
                int s = socket(AF_INET, SOCK_STREAM, 0);
                if (connect(s, (sockaddr*)&a, sizeof a) == 0) { caller = s; break; }
                close(s);
                usleep(5000);
            }
        });
        OpenCallerPort(driver, 1, 38400);   // raises DTR: the line takes its caller
        dial.join();
        ASSERT_GE(caller, 0);
        ASSERT_TRUE(PortCarrier());
        ASSERT_EQ(write(caller, "k", 1), 1);
        for (int i = 0; i < 200 && !PortCharReady(); ++i) VpcIdle(5);
        uint8_t ch = 0;
        PortReceiveChar(ch);
        EXPECT_EQ(ch, 'k');
        for (char c : std::string("out")) PortSendChar((uint8_t)c);
        PortFlushOutput();
        VpcIdle(0);
        char got[8] = {};
        EXPECT_EQ(ReadFully(caller, got, 3), 3);
        EXPECT_EQ(std::string(got, 3), "out");
        close(caller);
        for (int i = 0; i < 200 && PortCarrier(); ++i) VpcIdle(5);
        EXPECT_FALSE(PortCarrier());
        DoorState.LocalMode = true;
        UartCloseAll();
    }
}

// A delay waits on the lines: input that comes meanwhile neither shortens it nor is
// lost, and a line polled after a wait that saw nothing still sees what comes next.
TEST_F(PortHostLineTest, DelaysLastTheirLengthAndLoseNoInput) {
    VpcUseRealClock();
    VpcWireLine(1, HostSocketLine(fds_[0], false));
    FreshSerial();
    PortOpen(1);
    PortSetBaud(38400);
    struct Case { const char* Name; bool InputFirst; };
    for (Case c : {Case{"input during the delay", true}, Case{"nothing during the delay", false}}) {
        SCOPED_TRACE(c.Name);
        if (c.InputFirst) PeerWrite("a");
        auto t0 = std::chrono::steady_clock::now();
        DosDelay(30);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
        if (!c.InputFirst) PeerWrite("a");   // after a wait that found the line silent
        for (int i = 0; i < 100 && !PortCharReady(); ++i) DosDelay(2);
        uint8_t ch = 0;
        PortReceiveChar(ch);
        EXPECT_EQ(ch, 'a');
    }
}

// What the program sent before a delay goes out before the delay, not when the
// program next touches the port (the RIP probe's query before its first wait).
TEST_F(PortHostLineTest, OutputBeforeADelayIsSentBeforeTheDelay) {
    VpcUseRealClock();
    VpcWireLine(1, HostSocketLine(fds_[0], false));
    FreshSerial();
    PortOpen(1);
    PortSetBaud(38400);
    for (char c : std::string("\x1b[!")) PortSendChar((uint8_t)c);
    DosDelay(20);
    pollfd p{fds_[1], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 0), 1) << "the query was still held back when the delay ended";
    char got[8] = {};
    EXPECT_EQ(read(fds_[1], got, sizeof got), 3);
    EXPECT_EQ(std::string(got, 3), "\x1b[!");
}

// The RIP probe on a real socket with the real clock: a reply that comes while it
// polls is seen; a terminal that answers nothing keeps the probe its whole length.
TEST_F(PortHostLineTest, RipProbeOverASocketSeesALateReplyAndKeepsItsLength) {
    struct Case { const char* Name; std::string Reply; bool Rip; int MinMs; };
    for (const Case& c : {Case{"reply", "RIPSCRIP015410", true, 222},
                          Case{"silence", "", false, 222 + 667 * 2}}) {
        SCOPED_TRACE(c.Name);
        Restart();
        VpcUseRealClock();
        if (fds_[1] >= 0) close(fds_[1]);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        VpcWireLine(1, HostSocketLine(fds_[0], false));
        FreshDoorState();
        FreshSerial();
        OpenCallerPort(CallDriver::Internal, 1, 38400);
        int peer = fds_[1];
        std::thread terminal([&] {
            std::string seen;
            char b[256];
            while (seen.find("\x1b[!") == std::string::npos) {
                ssize_t n = ReadFully(peer, b, 1);
                if (n <= 0) return;
                seen.append(b, (size_t)n);
            }
            usleep(300000);   // past the first wait: the reply comes while the probe polls
            if (!c.Reply.empty()) (void)!write(peer, c.Reply.data(), c.Reply.size());
        });
        auto t0 = std::chrono::steady_clock::now();
        bool rip = DetectRip();
        auto took = std::chrono::steady_clock::now() - t0;
        terminal.join();
        EXPECT_EQ(rip, c.Rip);
        EXPECT_GE(took, std::chrono::milliseconds(c.MinMs));
        DoorState.LocalMode = true;
        UartCloseAll();
    }
}

TEST_F(PortHostLineTest, SerialDeviceFollowsTheDivisorLatchAndItsFarEnd) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string error;
    auto line = HostMakeLine(std::string("serial:") + name, error);
    ASSERT_NE(line, nullptr) << error;
    VpcWireLine(1, std::move(line));
    FreshSerial();
    PortOpen(1);
    struct { int32_t Rate; speed_t Speed; } cases[] = {{2400, B2400}, {19200, B19200}, {115200, B115200}};
    for (auto& c : cases) {
        PortSetBaud(c.Rate);
        termios t;
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.Speed) << c.Rate;
    }
    for (char ch : std::string("ok\r\n")) PortSendChar((uint8_t)ch);
    PortFlushOutput();
    VpcLine(1)->Flush(true);
    char b[8] = {};
    EXPECT_EQ(ReadFully(master, b, 4), 4);
    EXPECT_EQ(std::string(b, 4), "ok\r\n");
    EXPECT_TRUE(PortCarrier());
    close(master);                                       // the far end goes: no carrier
    bool carrier = true;
    for (int i = 0; i < 50 && carrier; ++i) { usleep(1000); CpuEnableInterrupts(); carrier = PortCarrier(); }
    EXPECT_FALSE(carrier);
    close(slave);
}

TEST_F(PortHostLineTest, LineSettingsAreChecked) {
    std::string error;
    EXPECT_EQ(HostMakeLine("carrier-pigeon", error), nullptr);
    EXPECT_NE(error.find("unknown line"), std::string::npos);
    // the error names every kind there is, as a setting writes it
#define KORVEL_EXPECT_KIND_NAMED(name, word, argument, what) \
    EXPECT_NE(error.find(std::string(word) + argument), std::string::npos) << word;
    KORVEL_HOST_LINE_KINDS(KORVEL_EXPECT_KIND_NAMED)
#undef KORVEL_EXPECT_KIND_NAMED
    // a word is the whole setting, or (with its colon) the start of it
    for (const char* s : {"stdiox", "tcp-listen", "nonez", "serial"}) {
        error.clear();
        EXPECT_EQ(HostMakeLine(s, error), nullptr) << s;
        EXPECT_NE(error.find("unknown line"), std::string::npos) << s;
    }
    EXPECT_EQ(HostMakeLine("tcp-connect:nohost", error), nullptr);
    EXPECT_EQ(HostMakeLine("tcp-listen:2323,zmodem", error), nullptr);
    EXPECT_EQ(HostMakeLine("serial:/nonexistent/ttyS9", error), nullptr);
    auto none = HostMakeLine("none", error);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->ModemStatus() & MsrDcd, 0);
}

}  // namespace
