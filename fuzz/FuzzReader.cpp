// libFuzzer target for one of the kit's file readers, chosen when built:
// -DFUZZ_KIND='"doorsys"' (see fuzz/build.sh). The input is the whole file.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include "fuzz/ReaderTargets.h"

#ifndef FUZZ_KIND
#error "build with -DFUZZ_KIND='\"kind\"'"
#endif

static const ReaderTarget* gTarget = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gTarget = FindReaderTarget(FUZZ_KIND);
    if (!gTarget) { std::fprintf(stderr, "unknown reader %s\n", FUZZ_KIND); std::abort(); }
    // Each fuzzing process works in a scratch directory of its own.
    char tmpl[] = "/tmp/korvel-fuzz-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) { std::perror("scratch directory"); std::abort(); }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReaderOutcome out = RunReaderTarget(*gTarget, data, size);
    if (!out.Broken.empty()) {
        std::fprintf(stderr, "%s reader: %s\n", gTarget->Kind, out.Broken.c_str());
        std::abort();
    }
    return 0;
}
