// libFuzzer target for one of the kit's file readers, chosen when built:
// -DFUZZ_KIND='"doorsys"' (see fuzz/build.sh). The input is the whole file.
// A finding is written where -artifact_prefix says (fuzz/run.sh gives one), else
// in the directory current when the reader failed.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include "fuzz/ReaderTargets.h"

#ifndef FUZZ_KIND
#error "build with -DFUZZ_KIND='\"kind\"'"
#endif

static const ReaderTarget* gTarget = nullptr;
// The readers look for their files in the current directory: each input is run
// inside a scratch directory of this process, and the directory libFuzzer was
// started in is made current again after it, for its corpus paths.
static std::string gScratch, gHome;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gTarget = FindReaderTarget(FUZZ_KIND);
    if (!gTarget) { std::fprintf(stderr, "unknown reader %s\n", FUZZ_KIND); std::abort(); }
    char tmpl[] = "/tmp/korvel-fuzz-XXXXXX";
    char here[4096];
    if (!mkdtemp(tmpl) || !getcwd(here, sizeof here)) { std::perror("scratch directory"); std::abort(); }
    gScratch = tmpl;
    gHome = here;
    std::atexit([] { rmdir(gScratch.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (chdir(gScratch.c_str()) != 0) std::abort();
    ReaderOutcome out = RunReaderTarget(*gTarget, data, size);
    if (chdir(gHome.c_str()) != 0) std::abort();
    if (!out.Broken.empty()) {
        std::fprintf(stderr, "%s reader: %s\n", gTarget->Kind, out.Broken.c_str());
        std::abort();
    }
    return 0;
}
