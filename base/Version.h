// The release's version, kept here only: the square's title line, the host
// program's --version, the man page, the Debian package, FILE_ID.DIZ and
// WHATSNEW.TXT all take it from this line (tools/dist.sh reads it).
#pragma once

#define KORVEL_VERSION "1.02"
