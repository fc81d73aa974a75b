// orvoctl dump-machine: the machine as the platform presents it, read through
// the library's platform seam (dump_capture.h) and written in the format of
// the simulated machine's files: a machine captured on Windows replays on
// Linux with ORVO_SIM_MACHINE=<file>, or in a Wine prefix with the stand-in.
#include <cstdio>
#include <fstream>

#include "dump_capture.h"
#include "tool.h"

namespace orvoctl {

int CmdDumpMachine(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"output"}, {});
    if (!a.positional.empty()) Fail(kExitUsage, "unexpected argument \"" + a.positional[0] + "\" (see --help)");
    std::string error;
    std::vector<std::string> notes;
    const std::optional<orvo::sim::file::MachineDesc> machine = CaptureMachine(&error, &notes);
    if (!machine) Fail(kExitUnavailable, "cannot read the machine: " + error);
    for (const std::string& n : notes) std::fprintf(stderr, "orvoctl dump-machine: %s\n", n.c_str());
    std::string text = orvo::sim::file::Write(*machine);
    // --json: the same document on one line, as every command gives it.
    if (a.json) text = Json::parse(text).dump() + "\n";
    if (auto path = a.Option("output")) {
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) Fail(kExitFailed, "cannot write " + *path);
        std::fprintf(stderr, "machine written to %s\n", path->c_str());
    } else {
        std::fputs(text.c_str(), stdout);
    }
    return 0;
}

}  // namespace orvoctl
