// orvo_debug_harness [--children] <program> [arguments...]
//
// Starts the program as a debuggee and prints, once it has ended, every text it
// wrote to the debugger channel, one per line, with C escapes for line breaks
// and other control characters, then "exception <code>" for every exception
// it raised and "unhandled exception <code>" for those no handler took, then
// "exit <code>". With --children the
// processes it starts are followed too. The harness's exit code is 0 when the
// program ran and ended, 1 otherwise.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/debug_channel.h"

namespace {

void PrintEscaped(const std::string& text) {
    for (unsigned char c : text) {
        if (c == '\n')
            std::fputs("\\n", stdout);
        else if (c == '\r')
            std::fputs("\\r", stdout);
        else if (c == '\\')
            std::fputs("\\\\", stdout);
        else if (c < 0x20)
            std::printf("\\x%02x", c);
        else
            std::fputc(c, stdout);
    }
    std::fputc('\n', stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // the lines end in "\n" alone, for readers on either system
    orvo::wine::DebuggeeOptions options;
    int first = 1;
    if (first < argc && std::wstring(argv[first]) == L"--children") {
        options.debugChildren = true;
        ++first;
    }
    if (first >= argc) {
        std::fputs("usage: orvo_debug_harness [--children] <program> [arguments...]\n", stderr);
        return 2;
    }
    std::wstring commandLine;
    for (int i = first; i < argc; ++i) {
        if (i > first) commandLine += L' ';
        commandLine += orvo::wine::QuoteArgument(argv[i]);
    }
    const orvo::wine::DebuggeeRecord record = orvo::wine::RunDebuggee(argv[first], commandLine, options);
    for (const std::string& s : record.strings) PrintEscaped(s);
    for (DWORD code : record.exceptions) std::printf("exception %08lx\n", static_cast<unsigned long>(code));
    for (DWORD code : record.unhandledExceptions)
        std::printf("unhandled exception %08lx\n", static_cast<unsigned long>(code));
    if (record.finished)
        std::printf("exit %lu\n", static_cast<unsigned long>(record.exitCode));
    else
        std::printf(record.started ? "did not end\n" : "did not start\n");
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), record.finished ? 0 : 1);
    return 0;
}
