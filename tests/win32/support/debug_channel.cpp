#include "support/debug_channel.h"

#include <winternl.h>

#include <map>
#include <memory>

namespace orvo::wine {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::wstring PathOfFileHandle(HANDLE file) {
    if (!file) return {};
    wchar_t buffer[2048];
    const DWORD n = GetFinalPathNameByHandleW(file, buffer, 2048, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= 2048) return {};
    std::wstring path(buffer, n);
    if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
    return path;
}

std::wstring ReadRemoteString(HANDLE process, const UNICODE_STRING& s) {
    std::wstring text(s.Length / sizeof(wchar_t), L'\0');
    SIZE_T got = 0;
    if (!s.Buffer || !ReadProcessMemory(process, s.Buffer, text.data(), s.Length, &got)) return {};
    text.resize(got / sizeof(wchar_t));
    return text;
}

// The image path and command line a process was started with, from its
// process parameters.
DebuggeeRecord::Child ReadStartParameters(HANDLE process) {
    DebuggeeRecord::Child child;
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) return child;
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr))
        return child;
    child.imagePath = ReadRemoteString(process, parameters.ImagePathName);
    child.commandLine = ReadRemoteString(process, parameters.CommandLine);
    return child;
}

std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    const size_t units = info.nDebugStringLength;
    if (units == 0 || !info.lpDebugStringData) return {};
    if (info.fUnicode) {
        std::wstring wide(units, L'\0');
        SIZE_T got = 0;
        if (!ReadProcessMemory(process, info.lpDebugStringData, wide.data(), units * sizeof(wchar_t), &got)) return {};
        wide.resize(got / sizeof(wchar_t));
        while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
        const int bytes =
            WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        std::string narrow(bytes, '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), narrow.data(), bytes, nullptr,
                            nullptr);
        return narrow;
    }
    std::string text(units, '\0');
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, text.data(), units, &got)) return {};
    text.resize(got);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

DebuggeeRecord RunDebuggee(const std::wstring& application, const std::wstring& commandLine,
                           const DebuggeeOptions& options) {
    DebuggeeRecord record;
    std::wstring mutableCommandLine = commandLine;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const DWORD flags = options.debugChildren ? DEBUG_PROCESS : DEBUG_ONLY_THIS_PROCESS;
    if (!CreateProcessW(application.c_str(), mutableCommandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        nullptr, &si, &pi))
        return record;
    record.started = true;
    UniqueHandle mainProcess(pi.hProcess);
    UniqueHandle mainThread(pi.hThread);

    // The process handles the debugger receives belong to the debugger's
    // bookkeeping; the system closes them when the process exits.
    std::map<DWORD, HANDLE> processes;
    const DWORD deadline = GetTickCount() + options.timeoutMs;
    for (;;) {
        const DWORD now = GetTickCount();
        const DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
        DEBUG_EVENT ev{};
        if (!WaitForDebugEvent(&ev, left)) {
            TerminateProcess(mainProcess.get(), 0xDEAD);
            DebugActiveProcessStop(pi.dwProcessId);
            return record;
        }
        DWORD continueStatus = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            processes[ev.dwProcessId] = ev.u.CreateProcessInfo.hProcess;
            if (ev.dwProcessId != pi.dwProcessId)
                record.children.push_back(ReadStartParameters(ev.u.CreateProcessInfo.hProcess));
            if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (options.debugChildren) record.loadedModules.push_back(PathOfFileHandle(ev.u.LoadDll.hFile));
            if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            auto it = processes.find(ev.dwProcessId);
            if (it != processes.end()) record.strings.push_back(ReadDebugString(it->second, ev.u.DebugString));
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // The initial breakpoint is the debugger's; every other exception
            // goes back to the debuggee as if no debugger were there.
            if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT || !ev.u.Exception.dwFirstChance) {
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
                record.exceptions.push_back(ev.u.Exception.ExceptionRecord.ExceptionCode);
                if (!ev.u.Exception.dwFirstChance)
                    record.unhandledExceptions.push_back(ev.u.Exception.ExceptionRecord.ExceptionCode);
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            processes.erase(ev.dwProcessId);
            if (ev.dwProcessId == pi.dwProcessId) {
                record.finished = true;
                record.exitCode = ev.u.ExitProcess.dwExitCode;
            }
            break;
        default:
            break;
        }
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, continueStatus);
        if (record.finished && (!options.debugChildren || processes.empty())) break;
    }
    return record;
}

}  // namespace orvo::wine
