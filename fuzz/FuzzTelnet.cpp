// libFuzzer target for the telnet line's input: the input is what a caller sends on
// a TCP line with telnet handled inside it, while reading nothing back. The rules that
// must hold are in fuzz/TelnetTarget.h.
#include <cstdio>
#include <cstdlib>
#include "fuzz/TelnetTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string broken = telnet_target::Run(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "telnet line: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
