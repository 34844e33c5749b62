// ERROR.LOG: the record of an abnormal end, and the texts it is made of.
#include "doorkit/ErrorLog.h"
#include "doorkit/Door.h"
#include "base/Number.h"
#include "pc/TextFile.h"
#include "pc/Dos.h"
#include "pc/Screen.h"

namespace {
const char kLogName[] = "ERROR.LOG";
const char kCreditLine[] = "Korvel Square, an IGM for LORD, by the Korvel Square team";
const char kRule[] = "------------------------------------------------";
const int kOpenTries = 15;
const uint16_t kAllAttributes = AttrReadOnly | AttrHidden | AttrSystem | AttrVolume |
                                AttrDirectory | AttrArchive;

struct CodeText { int16_t Code; const char* Text; };

const CodeText kExitReasons[] = {
    {ExitNormal, "Normal Termination"},
    {ExitCarrierLost, "Carrier Lost"},
    {ExitTimeLimit, "Time Limit Exceeded"},
    {ExitInactivity, "User Inactivity Timeout"},
    {ExitNoDorinfo, "Cannot Find Dorinfo1.def"},
    {ExitNoExitInfo, "Cannot Find ExitInfo.Bbs"},
    {ExitDirectoryError, "Directory Change/Read Error"},
    {ExitCtsTimeout, "CTS Timeout"},
    {ExitRaxitSemaphore, "Forced Exit via RAXIT Semaphore"},
    {ExitNoDoorSys, "Cannot Find Door.Sys"},
};

const CodeText kErrorMessages[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error, read past eof on Typed File"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow (Not enough memory to run)"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};

// Every prefix is 16 characters: the message starts in the same column on every record.
const char* ErrorPrefix(int16_t code) {
    if (code >= 1 && code <= 99) return "DOS ERROR      :";
    if (code >= 100 && code <= 149) return "I/O ERROR      :";
    if (code >= 150 && code <= 199) return "CRITICAL ERROR :";
    if (code >= 200 && code <= 249) return "FATAL ERROR    :";
    return "UNKNOWN ERROR  :";
}

template <size_t N>
const char* Lookup(const CodeText (&table)[N], int16_t code) {
    for (const CodeText& e : table)
        if (e.Code == code) return e.Text;
    return nullptr;
}

// The log as it is being written (a text writer: once a write fails the rest of the
// record is dropped, so a full disk costs the record but never the lines on the
// screen). One that could not be opened takes the lines and drops them.
using LogFile = TextWriter;

void LogLine(LogFile& log, const Str& line) { TextPutLine(log, line); }
void CloseLog(LogFile& log) { TextFinish(log); }

// Added to at its end (the text writer cuts a Ctrl-Z left there and ends a last
// line); made when it is not there. A failed try is made again at once, a few
// times, but not on a drive that has given a critical error: there every try costs
// the caller the drive's own retries, and none of them will do better.
void OpenLog(LogFile& log) {
    log = LogFile();
    if (EntryExists(kLogName))
        for (int i = 0; i < kOpenTries && !TextOpenAppend(log, kLogName); ++i)
            if (DosDriveFailed(kLogName)) break;
    if (log.Handle < 0 && !EntryExists(kLogName))
        for (int i = 0; i < kOpenTries && !TextCreate(log, kLogName); ++i)
            if (DosDriveFailed(kLogName)) break;
}

void ScreenLine(const Str& line) { LocalWriteLine(line.Data, line.Len); }

// A record on the screen starts on a line of its own, not after a prompt the end cut
// short ("Y[N]: Date : ...").
void ScreenRecordStart() {
    if (ScrWhereX() != 1) LocalWriteLine("", 0);
}

Str Labelled(const char* label, const char* value) { return Cat(label, value); }

Str DateLine() {
    // Month, day and year, as the BBS programs of the time wrote the date.
    DosDate d = DosGetDate();
    Str line("Date : ");
    line.Append(DecimalText(d.Month));
    line.Append(DecimalText(d.Day));
    line.Append(DecimalText(d.Year));
    return line;
}

void WriteRunErrorRecord(LogFile& log, int16_t code) {
    uint16_t segment, offset;
    DosErrorAddress(segment, offset);
    Str lines[7] = {
        DateLine(),
        Str("Run-time error occurred"),
        Labelled("Exitcode = ", DecimalText(code).CStr()),
        RunErrorText(code),
        Str("Address of error:"),
        Labelled("  Segment: ", HexWord(segment).CStr()),
        Labelled("  Offset:  ", HexWord(offset).CStr()),
    };
    ScreenRecordStart();
    for (const Str& line : lines) ScreenLine(line);
    for (const Str& line : lines) LogLine(log, line);
    LogLine(log, Str(kRule));
    CloseLog(log);
}

void WriteTerminationRecord(LogFile& log, int16_t code) {
    Str date = DateLine();
    Str reason = ExitReasonText(code);
    LogLine(log, Labelled("Error Log Generated by ", kCreditLine));
    LogLine(log, Str(" "));
    ScreenRecordStart();
    ScreenLine(date);
    ScreenLine(Str(" "));
    ScreenLine(Str("Program Termination"));
    ScreenLine(reason);
    LogLine(log, date);
    LogLine(log, Str("Program Termination"));
    LogLine(log, reason);
    CloseLog(log);
    DosDelay(1000);
}
}  // namespace

void WriteErrorLog() {
    int16_t code = DosExitCode();
    bool runError = DosHasErrorAddress();
    if (!runError && code == 0) return;
    LogFile log;
    OpenLog(log);
    if (runError) WriteRunErrorRecord(log, code);
    else WriteTerminationRecord(log, code);
    DosClearErrorAddress();
}

Str ExitReasonText(int16_t code) {
    const char* text = Lookup(kExitReasons, code);
    return text ? Str(text) : Str(DecimalText(code));
}

Str RunErrorText(int16_t code) {
    Str r(ErrorPrefix(code));
    const char* message = Lookup(kErrorMessages, code);
    if (message) r.Append(message);
    else r.Append(DecimalText(code));
    return r;
}

Text<4> HexWord(uint16_t value) { return Hex4(value); }

bool EntryExists(const char* name) { return DosFindFirst(name, kAllAttributes, nullptr); }

void AppendErrorLogLine(const Str& line) {
    LogFile log;
    OpenLog(log);
    LogLine(log, line);
    CloseLog(log);
}
