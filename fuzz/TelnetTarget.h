// The telnet line's input: a caller's bytes through a TCP line with telnet handled
// inside it, while the caller reads nothing. Shared by the fuzz target
// (fuzz/FuzzTelnet.cpp) and the unit test that replays its corpus
// (tests/unit/pc/TelnetCorpusTest.cpp).
//
// What must hold whatever the caller sends:
//  - the data the program sees is the caller's bytes decoded a second way, here:
//    IAC IAC is a 255, a command and its option are dropped, a sub-negotiation is
//    dropped up to IAC SE, CR NUL and CR LF are a CR;
//  - everything the line sends back is whole IAC verb option triples, with the
//    verbs WILL, WONT, DO and DONT only;
//  - an option is refused (WONT after DO, DONT after WILL) at most once for each side;
//  - what is sent back stays within the line's output buffer and the socket's, however
//    long the caller goes on without reading.
#pragma once
#include <cstdint>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include "pc/host/Lines.h"
#include "pc/host/VirtualPc.h"

namespace telnet_target {

// The data bytes a telnet receiver hands on for input, worked out on its own.
inline std::string Decode(const std::string& in) {
    std::string out;
    enum { Data, AfterIac, AfterVerb, InSub, IacInSub, AfterCr } st = Data;
    for (unsigned char b : in) {
        switch (st) {
            case AfterCr:
                st = Data;
                if (b == 0 || b == '\n') break;
                [[fallthrough]];
            case Data:
                if (b == 255) { st = AfterIac; break; }
                out.push_back((char)b);
                if (b == '\r') st = AfterCr;
                break;
            case AfterIac:
                if (b == 255) { out.push_back((char)255); st = Data; }
                else if (b >= 251 && b <= 254) st = AfterVerb;
                else st = b == 250 ? InSub : Data;
                break;
            case AfterVerb: st = Data; break;
            case InSub: if (b == 255) st = IacInSub; break;
            case IacInSub: st = b == 240 ? Data : InSub; break;
        }
    }
    return out;
}

// Empty when the run kept every rule above, else what broke.
inline std::string Run(const uint8_t* data, size_t size) {
    VpcReset(true);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return "";   // no socket: nothing to try
    int sndbuf = 0, rcvbuf = 0;
    socklen_t len = sizeof sndbuf;
    getsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, &len);
    len = sizeof rcvbuf;
    getsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &rcvbuf, &len);
    std::string input((const char*)data, size), got, back, broken;
    {
        auto line = HostSocketLine(fds[0], true);
        auto take = [&] {
            uint8_t b;
            for (int i = 0; i < 128; ++i) {   // the UART model polls at every port access
                line->Poll();
                while (line->Receive(b)) got.push_back((char)b);
            }
        };
        size_t sent = 0;
        int stuck = 0;
        while (sent < input.size() && stuck < 2000) {
            ssize_t n = send(fds[1], input.data() + sent, input.size() - sent, MSG_DONTWAIT);
            if (n > 0) { sent += (size_t)n; stuck = 0; } else { ++stuck; usleep(50); }
            take();
        }
        if (sent < input.size()) broken = "the line stopped taking the caller's bytes";
        for (int i = 0; i < 200 && got.size() < Decode(input).size(); ++i) { usleep(50); take(); }
        // Now the caller reads what was sent back, until nothing more comes.
        char buf[4096];
        for (int quiet = 0; quiet < 3;) {
            line->Flush(false);
            pollfd p{fds[1], POLLIN, 0};
            ssize_t n = poll(&p, 1, 1) > 0 ? read(fds[1], buf, sizeof buf) : 0;
            if (n > 0) { back.append(buf, (size_t)n); quiet = 0; } else { ++quiet; }
            take();
        }
    }
    close(fds[1]);
    if (!broken.empty()) return broken;
    if (got != Decode(input)) return "the data seen differs from the caller's bytes decoded";
    if (back.size() > 64 * 1024 + (size_t)sndbuf + (size_t)rcvbuf) return "the answers grew past the buffers";
    const std::string offer("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00", 12);
    if (back.compare(0, offer.size(), offer) != 0) return "the offer did not come first";
    if (back.size() % 3) return "an answer that is not a whole command";
    bool refused[2][256] = {};
    for (size_t i = offer.size(); i < back.size(); i += 3) {
        unsigned char iac = back[i], verb = back[i + 1], opt = back[i + 2];
        if (iac != 255 || verb < 251 || verb > 254) return "an answer that is not WILL, WONT, DO or DONT";
        // An option we never agree to is refused at most once on each side; one we
        // do agree to may be turned off and on as often as the caller likes.
        bool ours = verb == 252 && opt != 0 && opt != 1 && opt != 3;     // WONT
        bool his = verb == 254 && opt != 0 && opt != 3;                  // DONT
        if (ours || his) {
            bool& r = refused[ours ? 0 : 1][opt];
            if (r) return "an option refused twice";
            r = true;
        }
    }
    return "";
}

}  // namespace telnet_target
