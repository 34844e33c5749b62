// What the sysop is told about data files and calls the module cannot use: a line
// on the local screen and the same (or its error.log form) added to error.log. The
// caller on the line sees none of it.
#include "game/Reports.h"
#include "doorkit/Door.h"
#include "doorkit/ErrorLog.h"
#include "pc/Dos.h"
#include "pc/Screen.h"

void ReportMissingFile(const Str& name) {
    Str shown = Cat(name, " does not exist!");
    DosStartupNote(shown, name.CStr(), nullptr);
    LocalWriteLine(shown.Data, shown.Len);
    AppendErrorLogLine(Cat(name, " Did Not Exist!"));
    DosHalt(0);
}

void ReportFileTrouble(const Str& line) {
    // On a line of its own, also when the end came at a prompt.
    if (ScrWhereX() != 1) LocalWriteLine("", 0);
    LocalWriteLine(line.Data, line.Len);
    AppendErrorLogLine(line);
}

void ReportBadCall(const Str& text) {
    LocalWriteLine(text.Data, text.Len);
    AppendErrorLogLine(text);
    DosHalt(0);
}
