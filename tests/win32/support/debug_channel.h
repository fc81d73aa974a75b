// Runs a program as a debuggee and records what it writes to the system
// debugger channel, in order, so a test can assert exact trace lines.
#pragma once

#include <windows.h>

#include <cstdint>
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
        DWORD processId = 0;
        bool exited = false;  // seen to end before the debugger stopped
        DWORD exitCode = 0;
    };
    std::vector<Child> children;
    std::vector<std::wstring> loadedModules;
    // The code of every exception other than the initial breakpoint, in any
    // debugged process, and of those that no handler took (second chance).
    // Under a debugger Wine's exit path raises STATUS_INVALID_HANDLE (first
    // chance) in a process that used the wave devices.
    std::vector<DWORD> exceptions;
    std::vector<DWORD> unhandledExceptions;
    // With DebuggeeOptions::watch: every call of a watched function, in any
    // debugged process, in the order the calls were entered.
    struct Call {
        DWORD processId = 0;
        DWORD threadId = 0;
        std::string function;
        uint64_t args[4] = {};  // the four register arguments (rcx, rdx, r8, r9) at entry
        std::vector<uint8_t> entryBytes;
        bool returned = false;
        uint64_t result = 0;  // rax on return
        std::vector<uint8_t> returnBytes;
    };
    std::vector<Call> calls;
};

// A function whose calls the debugger records: a breakpoint on its entry (set
// when the module is loaded, found through the module's export table) and one
// on the return address of each call. A call that another thread makes while
// the entry breakpoint is being stepped over is not recorded.
struct WatchedFunction {
    std::string module;    // the module's export name, such as "winmm.dll", compared without case
    std::string function;  // the exported name
    // Bytes to read at entry through the pointer held by one of the four
    // register arguments (0..3), and on return through the pointer that an
    // argument held at entry (an out parameter); -1 for none.
    int entryPointerArg = -1;
    size_t entryBytes = 0;
    int returnPointerArg = -1;
    size_t returnBytes = 0;
};

struct DebuggeeOptions {
    // DEBUG_PROCESS instead of DEBUG_ONLY_THIS_PROCESS: also follows the
    // processes the debuggee starts.
    bool debugChildren = false;
    // Stops waiting for further events after this long (a hung debuggee).
    DWORD timeoutMs = 60000;
    std::vector<WatchedFunction> watch;
};

// `commandLine` names the program first, as for CreateProcessW.
DebuggeeRecord RunDebuggee(const std::wstring& application, const std::wstring& commandLine,
                           const DebuggeeOptions& options = {});

// Quotes one argument for a Windows command line.
std::wstring QuoteArgument(const std::wstring& arg);

}  // namespace orvo::wine
