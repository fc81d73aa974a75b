/*
 * Lets one test program play both parent and child. The parent starts its own executable again as
 * a debuggee with a scenario name on the command line; the child looks that name up in a table
 * filled during static initialisation and runs the body. Trace lines and notes come back through
 * the debugger channel as one ordered stream, which the parent splits by prefix. main must try the
 * command line before it starts gtest, or the child would run the tests instead.
 */
#include "support/scenario.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <string_view>

namespace orvo::wine {

namespace {

constexpr char kArgumentPrefix[] = "--orvo-scenario=";
constexpr std::string_view kMarker = "[scenario] ";
constexpr std::string_view kBegin = "[scenario] begin\n";
constexpr std::string_view kEnd = "[scenario] end\n";

// A function-local static exists from its first use, so registrars in other source files can
// insert whatever order static initialisation takes.
std::map<std::string, ScenarioBody>& Scenarios() {
    static std::map<std::string, ScenarioBody> scenarios;
    return scenarios;
}

}  // namespace

ScenarioRegistrar::ScenarioRegistrar(const char* name, ScenarioBody body) { Scenarios()[name] = body; }

void Note(const std::string& text) {
    const std::string line = std::string(kMarker) + text + "\n";
    OutputDebugStringA(line.c_str());
}

std::wstring OwnExecutablePath() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path;
}

ScenarioRun RunScenario(const char* name, const DebuggeeOptions& options) {
    const std::wstring exe = OwnExecutablePath();
    std::wstring arg;
    for (const char* c = kArgumentPrefix; *c; ++c) arg.push_back(static_cast<wchar_t>(*c));
    for (const char* c = name; *c; ++c) arg.push_back(static_cast<wchar_t>(*c));
    ScenarioRun run;
    run.record = RunDebuggee(exe, QuoteArgument(exe) + L" " + arg, options);
    bool inside = false;
    for (const std::string& s : run.record.strings) {
        if (s == kBegin) {
            run.sawBegin = inside = true;
            continue;
        }
        if (s == kEnd) {
            run.sawEnd = true;
            inside = false;
            continue;
        }
        // Strings outside the markers are dropped. If the child dies before the end marker, the
        // lines up to then are kept and sawEnd stays false.
        if (!inside) continue;
        if (s.rfind(kMarker, 0) == 0) {
            std::string note = s.substr(kMarker.size());
            // "[scenario] set power\n" becomes "set power", while trace lines keep their newline.
            if (!note.empty() && note.back() == '\n') note.pop_back();
            run.notes.push_back(note);
            run.ordered.emplace_back(true, note);
        } else {
            run.traceLines.push_back(s);
            run.ordered.emplace_back(false, s);
        }
    }
    return run;
}

std::vector<std::string> ScenarioRun::After(const std::string& note) const {
    std::vector<std::string> lines;
    bool inside = false;
    for (const auto& [isNote, text] : ordered) {
        if (isNote) {
            // The first matching note wins; any later note, even one with the same text, ends the
            // step.
            if (inside) break;
            inside = text == note;
        } else if (inside) {
            lines.push_back(text);
        }
    }
    return lines;
}

bool RunScenarioFromCommandLine(int argc, char** argv, int& exitCode) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kArgumentPrefix, sizeof kArgumentPrefix - 1) != 0) continue;
        const std::string name = argv[i] + sizeof kArgumentPrefix - 1;
        auto it = Scenarios().find(name);
        if (it == Scenarios().end()) {
            // No marker is written here, so an unknown name also shows as sawBegin false.
            exitCode = 125;
            return true;
        }
        OutputDebugStringA(std::string(kBegin).c_str());
        exitCode = it->second();
        OutputDebugStringA(std::string(kEnd).c_str());
        return true;
    }
    return false;
}

}  // namespace orvo::wine
