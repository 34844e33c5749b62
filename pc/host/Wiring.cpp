// The machine's wiring from its settings: each COM port to a host line (its kinds are
// listed in pc/host/Lines.h, KORVEL_HOST_LINE_KINDS), the FOSSIL driver resident or not.
//
//   com1 = tcp-listen:2323        when the port is opened, wait for one caller on TCP
//                                 port 2323 of 127.0.0.1 (",telnet" to negotiate and
//                                 unwrap telnet: tcp-listen:2323,telnet)
//   com1 = tcp-listen:0.0.0.0:2323  the same on a named address (here every one)
//   com1 = tcp-connect:host:port  call out to a waiting socket
//   com1 = stdio                  the caller is on our stdin/stdout (Linux BBS doors)
//   com2 = serial:/dev/ttyS0      a real serial port: speed, DTR/RTS, DCD/DSR/CTS
//   com1 = none                   nothing (no carrier)
//   com1_irq = 3                  the board routes COM1 to another IRQ than 4, 3, 4, 3
//   com1_fifo = yes               a 16550 left with its FIFOs on by an earlier program
//   fossil = yes                  a FOSSIL driver on INT 14h; FOSSIL port n is COM n+1's line
#include "pc/host/Lines.h"
#include "pc/host/SerialDevices.h"
#include "pc/host/VirtualPc.h"
#include <cstdio>
#include <cstdlib>

namespace {
bool Yes(const std::string& v) { return v == "yes" || v == "on" || v == "true" || v == "1"; }
}

void HostWireLines() {
    HostEnsureSerialDevices();
    for (int com = 1; com <= 4; ++com) {
        std::string key = "com" + std::to_string(com);
        std::string irq = VpcSetting(key + "_irq");
        if (!irq.empty()) VpcUartSetIrq(com, (uint8_t)std::atoi(irq.c_str()));
        if (Yes(VpcSetting(key + "_fifo"))) VpcUartEnableFifo(com, true);
        std::string setting = VpcSetting(key);
        if (setting.empty()) continue;
        std::string error;
        auto line = HostMakeLine(setting, error);
        if (!line) {
            std::fprintf(stderr, "korvelsq: %s = %s: %s\n", key.c_str(), setting.c_str(), error.c_str());
            std::exit(1);
        }
        VpcWireLine(com, std::move(line));
    }
    VpcInstallFossil(Yes(VpcSetting("fossil")));
}
