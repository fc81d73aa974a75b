// Entry of every Wine test program: a child scenario when the command line
// names one, the gtest run otherwise, and the prefix set-up on request.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "gtest/gtest.h"
#include "support/scenario.h"
#include "support/wine_fixture.h"

namespace {

// Wine now and then crashes in its own exit path after main returns from a
// process that used the wave devices; ending the process here avoids that path.
[[noreturn]] void EndProcess(int rc) {
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    ExitProcess(static_cast<UINT>(rc));
}

}  // namespace

int main(int argc, char** argv) {
    int rc = 0;
    if (orvo::wine::RunScenarioFromCommandLine(argc, argv, rc)) EndProcess(rc);
    if (argc == 2 && std::strcmp(argv[1], "--orvo-prepare-prefix") == 0) EndProcess(orvo::wine::PreparePrefix());
    testing::InitGoogleTest(&argc, argv);
    EndProcess(RUN_ALL_TESTS());
}
