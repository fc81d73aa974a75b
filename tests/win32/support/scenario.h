// Child scenarios: a test that needs a fresh process under a debugger (to see
// the trace lines of a library that was never initialised, or the trace of a
// second process) names a scenario; the same test program runs it in a child
// process started as a debuggee.
//
//     ORVO_SCENARIO(InitThenSetPower) {
//         orvoInit();
//         orvoSetPower(3);
//         return 0;
//     }
//     ...
//     const ScenarioRun run = RunScenario("InitThenSetPower");
//     EXPECT_EQ(run.traceLines, ...);
//
// The child writes "[scenario] begin" and "[scenario] end" around the body, and
// the body may add notes of its own with Note(); RunScenario separates those
// from every other line the child wrote between the two markers, and a note can
// mark where a step begins:
//
//         Note("set power");
//         orvoSetPower(3);
//     ...
//     EXPECT_EQ(run.After("set power"), std::vector<std::string>{"orvoSetPower(3)\n"});
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/debug_channel.h"

namespace orvo::wine {

using ScenarioBody = int (*)();

struct ScenarioRegistrar {
    ScenarioRegistrar(const char* name, ScenarioBody body);
};

#define ORVO_SCENARIO(name)                                                                          \
    static int OrvoScenario_##name();                                                                \
    static const ::orvo::wine::ScenarioRegistrar orvoScenarioReg_##name(#name, OrvoScenario_##name); \
    static int OrvoScenario_##name()

// In a scenario: a line for the parent, kept apart from the trace.
void Note(const std::string& text);

struct ScenarioRun {
    DebuggeeRecord record;
    std::vector<std::string> traceLines;  // between the markers, notes removed
    std::vector<std::string> notes;       // the texts given to Note()
    bool sawBegin = false;
    bool sawEnd = false;

    // The lines written after the note `note` and before the next note.
    std::vector<std::string> After(const std::string& note) const;

    // Every line between the markers in order; notes as {true, text}.
    std::vector<std::pair<bool, std::string>> ordered;
};

ScenarioRun RunScenario(const char* name, const DebuggeeOptions& options = {});

// Called by main: runs the scenario named on the command line, if any, and
// returns true with its exit code.
bool RunScenarioFromCommandLine(int argc, char** argv, int& exitCode);

// The full path of the running test program.
std::wstring OwnExecutablePath();

}  // namespace orvo::wine
