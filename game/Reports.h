// What the sysop is told about data files and calls the module cannot use: on the
// local screen, and added to error.log (the kit's ERROR.LOG on DOS). The caller on
// the line sees none of it.
#pragma once
#include "base/Text.h"

// The sysop's report of a data file that is not there: "<name> does not exist!" on the
// local screen only, "<name> Did Not Exist!" added to error.log, then the program ends
// with exit code 0 (the exit steps run). The caller sees nothing.
[[noreturn]] void ReportMissingFile(const Str& name);
// A file the module could not read, write or lock, told to the sysop: the line on
// the local screen and added to error.log (when it can be written). The caller
// sees nothing; the program goes on.
void ReportFileTrouble(const Str& line);
// The sysop's line about a call the module cannot serve, in the manner of the
// missing-file report: on the local screen and added to error.log. The program ends
// with exit code 0.
[[noreturn]] void ReportBadCall(const Str& text);
