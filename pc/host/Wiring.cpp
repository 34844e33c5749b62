// Placeholder until the host lines land: no COM port is wired.
#include "pc/host/VirtualPc.h"

void HostWireLines() {}
