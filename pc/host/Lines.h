// Host lines: what a virtual COM port (or the FOSSIL driver) is wired to on the host.
// A line is a small byte pipe with modem-status bits in the MSR's own layout
// (MsrCts, MsrDsr, MsrRi, MsrDcd from pc/Uart8250.h): a null line, an
// in-memory pair for tests, the process's stdin/stdout, a TCP socket (with optional
// telnet handling inside the line) and a real serial device.
//
// Playing a remote caller in a test (COM1 unless told otherwise):
//
//     VpcWireMemoryLine(1);               // COM1 <-> an in-memory caller, carrier up
//     LineCallerSend("y\r");              // bytes the caller types
//     ... run the program (VpcRun) ...
//     std::string got = LineCallerReceived();   // every byte the caller was sent
//     std::string more = LineCallerTake();      // the same, and the line lets it go
//     LineDropCarrier();                  // the caller hangs up (DCD falls)
//
// The same line serves the internal UART driver (through the UART model at the
// port's address) and the FOSSIL driver (VpcInstallFossil; FOSSIL port n is
// COM n+1's line), so one test can play the caller for either back end.
#pragma once
#include <stdint.h>
#include <memory>
#include <string>

// Bytes a line gathers for its far end: a plain buffer, so that the UART model's
// append of one byte is a few instructions in place (a std::string's is a call).
class HostBytes {
public:
    size_t size() const { return Len; }
    bool empty() const { return Len == 0; }
    const char* data() const { return Buf.get(); }
    void clear() { Len = 0; }
    void push_back(char c) {
        if (Len == Cap) Grow(Len + 1);
        Buf[Len++] = c;
    }
    void append(const char* p, size_t n);
    void EraseFront(size_t n);   // n at most size()
    std::string Take();          // the bytes, and the buffer's memory let go
    std::string Copy() const { return std::string(data(), Len); }
private:
    void Grow(size_t need);
    std::unique_ptr<char[]> Buf;
    size_t Len = 0, Cap = 0;
};

// The UART models' steady bits (pc/host/SerialDevices.h): a line that changes clears
// those of the model following it.
extern uint16_t HostUartsSteady;
// Waits on every line's descriptor that ended without input (Machine.cpp): a line
// that has read since the last of them knows it has nothing new to read.
extern uint32_t HostQuietWaits;

struct HostLine {
    virtual ~HostLine() = default;
    // Next byte from the caller, without blocking; false when none is waiting.
    virtual bool Receive(uint8_t& b) = 0;
    // Whether the line takes another byte now (false: the caller's side is full).
    virtual bool CanSend() { return true; }
    // A byte to the caller. Bytes sent while the carrier is down are dropped.
    virtual void Send(uint8_t b) = 0;
    // Pushes buffered output out now. wait: until all of it is gone (or the line is).
    virtual void Flush(bool wait) { (void)wait; }
    // CTS, DSR, RI, DCD in MSR bit positions; delta bits are the UART's business.
    virtual uint8_t ModemStatus() = 0;
    // DTR and RTS as the program drives them (MCR bit positions).
    virtual void SetControl(uint8_t mcr) { (void)mcr; }
    // The UART's divisor latch changed: a real device follows the speed.
    virtual void SetDivisor(uint16_t divisor) { (void)divisor; }
    // Does the host I/O (reads what waits, writes what is buffered). Cheap when idle.
    virtual void Poll() {}
    // Descriptor for the idle wait, or -1.
    virtual int Fd() const { return -1; }
    // The caller is gone (SIGHUP): carrier falls for good.
    virtual void Hangup() = 0;
    // A line that has become another one (a listener that took its caller) hands that
    // one over, once; whoever holds the line wires it in its place (HostSettleLine).
    virtual std::unique_ptr<HostLine> Successor() { return nullptr; }

    // A quiet line has no host side of its own that moves (the in-memory and null
    // lines): what Receive and ModemStatus answer changes only when Changes is
    // counted up, so the UART model need not ask again until then. A counted line is
    // polled as any other, but only a Poll that counts Changes up can make its
    // Receive find a byte where it found none, or change its ModemStatus.
    bool Quiet = false;
    bool Counted = false;
    uint32_t Changes = 0;
    // Counts a change, and makes the UART model following the line look again.
    void NoteChange() { ++Changes; HostUartsSteady &= (uint16_t)~Follower; }
    // That model's steady bits (set when it is wired to a COM port; 0: none).
    uint16_t Follower = 0;
    // How many of the next Poll calls would do nothing (a burst of output waiting for
    // its next flush): a caller may count this down instead of calling Poll.
    uint16_t IdlePolls = 0;
    // Where the line gathers its output, while a byte may simply be appended there:
    // with Sink set and its size at least SinkFrom and below SinkTo, appending the
    // byte is all that CanSend and Send would do. Null: ask CanSend and call Send.
    HostBytes* Sink = nullptr;
    size_t SinkFrom = 0, SinkTo = 0;
};

// ---- Making lines ------------------------------------------------------------------
// The kinds of line a COM port's setting names, one row each: the setting's word (with
// a colon: its argument follows), the argument, and what the line is. HostMakeLine
// makes them from this list, and its error for an unknown line names them all.
#define KORVEL_HOST_LINE_KINDS(X) \
    X(LineNone, "none", "", "nothing on the other end: no carrier") \
    X(LineMemory, "memory", "", "an in-memory caller, for tests") \
    X(LineStdio, "stdio", "", "the caller on our standard input and output") \
    X(LineTcpListen, "tcp-listen:", "[ADDRESS:]PORT", "once the port is opened, one caller on TCP") \
    X(LineTcpConnect, "tcp-connect:", "HOST:PORT", "a call out to a waiting TCP socket") \
    X(LineSerial, "serial:", "DEVICE", "a real serial port")
#define KORVEL_HOST_LINE_KIND_NAME(name, word, argument, what) name,
enum HostLineKind { KORVEL_HOST_LINE_KINDS(KORVEL_HOST_LINE_KIND_NAME) };
#undef KORVEL_HOST_LINE_KIND_NAME
// The kinds as a setting writes them, e.g. "none, memory, ..., serial:DEVICE".
std::string HostLineKindList();
// From a setting value, a kind above; a ",telnet" suffix on a TCP line (or stdio) turns
// on telnet handling ("tcp-listen:2323,telnet"). tcp-listen listens on 127.0.0.1 unless
// an address is named, and only once the program opens the port (raises DTR, or makes
// its first FOSSIL call); it then waits for one caller. Returns null and fills error
// when the line cannot be made.
std::unique_ptr<HostLine> HostMakeLine(const std::string& setting, std::string& error);
std::unique_ptr<HostLine> HostNullLine();
// A TCP line over an already connected socket (taken over; closed with the line).
std::unique_ptr<HostLine> HostSocketLine(int fd, bool telnet);

// ---- Wiring lines to the virtual PC ----------------------------------------------------
// COM n (1..4) is wired to line (null: nothing, reads see no carrier). Takes ownership.
void VpcWireLine(int com, std::unique_ptr<HostLine> line);
HostLine* VpcLine(int com);
// After DTR or RTS changed on COM n's line: a line that handed over its successor is
// replaced by it, so that the UART model follows the caller's own line directly.
void HostSettleLine(int com);
// The FOSSIL driver on INT 14h: on serves ports 0..3 over COM1..COM4's lines; off puts
// back the bare BIOS answer (no signature). VpcReset leaves it off.
void VpcInstallFossil(bool on);

// ---- The in-memory caller for tests --------------------------------------------------------
// Wires COM n to a fresh in-memory line with DCD, DSR and CTS on and makes it the line
// the Line* calls below act on. Returns the line.
HostLine* VpcWireMemoryLine(int com = 1);
// Bytes the caller types (queued; the program sees them as they are read).
void LineCallerSend(const std::string& bytes);
// Every byte the caller has been sent since the line was wired or the last
// LineCallerTake(), exactly as sent.
std::string LineCallerReceived();
// The same, and the line lets those bytes go: what a test has taken is not kept, so
// a line used for millions of calls stays small.
std::string LineCallerTake();
// Bytes the caller has typed that the program has not taken off the line yet.
size_t LineCallerPending();
// The caller hangs up: DCD (and DSR, CTS) fall. LineRaiseCarrier brings them back.
void LineDropCarrier();
void LineRaiseCarrier();
// How a hang-up shows on the lines nodes really run on: a modem drops DCD; DOSBox's
// null modem (usedtr:1) drops DSR and CTS and keeps DCD up; a virtual machine's
// serial port on a socket drops nothing at all.
#define KORVEL_LINE_HANGUPS(X) \
    X(HangupDcd, "DCD drops") \
    X(HangupDsrCts, "only DSR and CTS drop") \
    X(HangupNothing, "nothing drops")
#define KORVEL_LINE_HANGUP_NAME(name, what) name,
enum LineHangup { KORVEL_LINE_HANGUPS(KORVEL_LINE_HANGUP_NAME) };
#undef KORVEL_LINE_HANGUP_NAME
// The caller hangs up as that kind of line shows it.
void LineHangUp(LineHangup how);
// What the hang-up drops, in words ("DCD drops").
const char* LineHangupText(LineHangup how);
// Sets CTS, DSR, RI and DCD directly (MSR layout), e.g. CTS low for flow control.
void LineSetModemStatus(uint8_t msr);
// Last DTR/RTS the program drove (MCR layout).
uint8_t LineControl();
// Caller's side full: while off, the line refuses bytes (CanSend false), as a stalled
// socket would.
void LineSetCallerReading(bool on);
