// Runs a program as a debuggee and records what it writes to the system
// debugger channel, in order, so a test can assert exact trace lines.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace orvo::wine {

struct DebuggeeRecord {
    bool started = false;
    bool finished = false;  // false: it did not end within the time-out and was terminated
    DWORD exitCode = 0;
    // Each OUTPUT_DEBUG_STRING_EVENT, without its terminator, in the system's
    // ANSI code page (1252 under Wine).
    std::vector<std::string> strings;
    // With debugChildren: every process that started below the debuggee, with
    // the image path and command line it was started with, and every module
    // any debugged process loaded.
    struct Child {
        std::wstring imagePath;
        std::wstring commandLine;
    };
    std::vector<Child> children;
    std::vector<std::wstring> loadedModules;
    // The code of every exception other than the initial breakpoint, in any
    // debugged process, and of those that no handler took (second chance).
    // Under a debugger Wine's exit path raises STATUS_INVALID_HANDLE (first
    // chance) in a process that used the wave devices.
    std::vector<DWORD> exceptions;
    std::vector<DWORD> unhandledExceptions;
};

struct DebuggeeOptions {
    // DEBUG_PROCESS instead of DEBUG_ONLY_THIS_PROCESS: also follows the
    // processes the debuggee starts.
    bool debugChildren = false;
    // Stops waiting for further events after this long (a hung debuggee).
    DWORD timeoutMs = 60000;
};

// `commandLine` names the program first, as for CreateProcessW.
DebuggeeRecord RunDebuggee(const std::wstring& application, const std::wstring& commandLine,
                           const DebuggeeOptions& options = {});

// Quotes one argument for a Windows command line.
std::wstring QuoteArgument(const std::wstring& arg);

}  // namespace orvo::wine
