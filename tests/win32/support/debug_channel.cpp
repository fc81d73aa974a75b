/*
 * Runs a program as its debugger and gathers what it does into a DebuggeeRecord: its debug
 * strings, exceptions and exit code and, as the options ask, its loaded modules, child processes
 * and calls of watched functions. RunDebuggee holds the event loop; the debuggee stands still
 * between WaitForDebugEvent and ContinueDebugEvent, and its memory is read and patched in that
 * time. CallWatcher gets the thread, module, exception and exit events from the loop and turns
 * breakpoint hits into call entries, first the arguments, then the result. The Read helpers copy
 * from the other process and give an empty or partial result when memory cannot be read.
 */
#include "support/debug_channel.h"

#include <winternl.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <utility>

namespace orvo::wine {

namespace {

// Lets unique_ptr own a handle. unique_ptr itself skips only null, so the test for
// INVALID_HANDLE_VALUE, the other value that stands for no handle, has to be here.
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
    // When the buffer is too small the call returns the length it needs, so 2048 or more means
    // that nothing usable was written.
    if (n == 0 || n >= 2048) return {};
    std::wstring path(buffer, n);
    // The system answers in the long-path form; dropping its four leading characters turns
    // \\?\C:\a.dll into C:\a.dll.
    if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
    return path;
}

std::wstring ReadRemoteString(HANDLE process, const UNICODE_STRING& s) {
    // Length counts bytes and leaves out any terminator: a Length of 10 is a text of 5 characters.
    std::wstring text(s.Length / sizeof(wchar_t), L'\0');
    SIZE_T got = 0;
    // Buffer is an address in the other process, so it may only be handed to ReadProcessMemory,
    // never followed here.
    if (!s.Buffer || !ReadProcessMemory(process, s.Buffer, text.data(), s.Length, &got)) return {};
    text.resize(got / sizeof(wchar_t));
    return text;
}

// The image path and command line a process was started with, from its
// process parameters.
DebuggeeRecord::Child ReadStartParameters(HANDLE process) {
    DebuggeeRecord::Child child;
    PROCESS_BASIC_INFORMATION basic{};
    // The parameters are reached in three reads: the address of the PEB, the PEB itself, then the
    // block it points to. If one fails, the child comes back with blank texts, and the caller
    // still lists it.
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
    // The length is in characters, not bytes, and may count the terminator, which is why trailing
    // zeros are stripped in both branches below.
    const size_t units = info.nDebugStringLength;
    if (units == 0 || !info.lpDebugStringData) return {};
    if (info.fUnicode) {
        std::wstring wide(units, L'\0');
        SIZE_T got = 0;
        if (!ReadProcessMemory(process, info.lpDebugStringData, wide.data(), units * sizeof(wchar_t), &got)) return {};
        wide.resize(got / sizeof(wchar_t));
        while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
        // The first call only measures and the second converts, to the ANSI code page, so wide and
        // narrow strings end up in the same form. A text that was only zeros is empty by now; both
        // calls then yield 0 bytes and the result is empty.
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

bool ReadRemoteBytes(HANDLE process, uint64_t address, void* buffer, size_t bytes) {
    SIZE_T got = 0;
    // A short read counts as a failure, so callers never work with a half-filled structure or
    // table.
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), buffer, bytes, &got) && got == bytes;
}

template <class T>
bool ReadRemote(HANDLE process, uint64_t address, T& out) {
    return ReadRemoteBytes(process, address, &out, sizeof out);
}

// Reads a zero-terminated text one byte at a time, since its length is unknown and a larger block
// could run past the terminator into memory that is not mapped. It stops at 512 characters, and an
// unreadable byte ends the text with what was read before it.
std::string ReadRemoteText(HANDLE process, uint64_t address) {
    std::string text;
    char c = 0;
    while (text.size() < 512 && ReadRemote(process, address + text.size(), c) && c) text.push_back(c);
    return text;
}

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The addresses of the named exports of a module loaded at `base` in another
// process, or nothing when the module's own name is not `moduleName`.
std::map<std::string, uint64_t> RemoteExports(HANDLE process, uint64_t base, const std::string& moduleName,
                                              const std::vector<std::string>& wanted) {
    std::map<std::string, uint64_t> found;
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    // Each header is checked before its offsets are used to find the next. The optional header
    // must be the 64-bit kind, so a 32-bit module yields no exports.
    if (!ReadRemote(process, base, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !ReadRemote(process, base + dos.e_lfanew, nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return found;
    const IMAGE_DATA_DIRECTORY dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    IMAGE_EXPORT_DIRECTORY exports{};
    // The name compared is the one stored in the module's export directory, not its file name, so
    // a renamed copy of the DLL is still recognised.
    if (!dir.VirtualAddress || !ReadRemote(process, base + dir.VirtualAddress, exports) ||
        !SameTextIgnoringCase(ReadRemoteText(process, base + exports.Name), moduleName))
        return found;
    // Names and ordinals are parallel tables, and an ordinal is an index into functions. If
    // names[2] leads to the wanted name and ordinals[2] is 5, then functions[5] holds the offset
    // from base of its code.
    std::vector<DWORD> names(exports.NumberOfNames), functions(exports.NumberOfFunctions);
    std::vector<WORD> ordinals(exports.NumberOfNames);
    if (!ReadRemoteBytes(process, base + exports.AddressOfNames, names.data(), names.size() * sizeof(DWORD)) ||
        !ReadRemoteBytes(process, base + exports.AddressOfNameOrdinals, ordinals.data(),
                         ordinals.size() * sizeof(WORD)) ||
        !ReadRemoteBytes(process, base + exports.AddressOfFunctions, functions.data(),
                         functions.size() * sizeof(DWORD)))
        return found;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = ReadRemoteText(process, base + names[i]);
        bool isWanted = false;
        for (const std::string& w : wanted) isWanted = isWanted || w == name;
        // The ordinal comes from the module's own data, so it is checked before it is used as an
        // index.
        if (!isWanted || ordinals[i] >= functions.size()) continue;
        const DWORD rva = functions[ordinals[i]];
        // An address inside the export directory is a forwarder string, not code.
        if (rva >= dir.VirtualAddress && rva < dir.VirtualAddress + dir.Size) continue;
        found[name] = base + rva;
    }
    return found;
}

// The processor flag that raises a single-step exception after one more instruction.
constexpr DWORD kTrapFlag = 0x100;

// Breakpoints on the watched functions and on the return addresses of their
// calls. A breakpoint that is hit is taken out, the thread steps over the
// original instruction, and the breakpoint goes back in.
class CallWatcher {
public:
    // Both arguments are kept as references, so the watch list and the record must outlive the
    // watcher.
    CallWatcher(const std::vector<WatchedFunction>& watch, DebuggeeRecord& record) : watch_(watch), record_(record) {}

    bool Active() const { return !watch_.empty(); }

    void ThreadStarted(DWORD threadId, HANDLE thread) { threads_[threadId] = thread; }

    // Looks for the watched functions in a newly loaded module and sets a breakpoint on the first
    // byte of those it exports. The index f goes into the breakpoint, so that a hit leads back to
    // its entry in watch_.
    void ModuleLoaded(DWORD processId, HANDLE process, void* base) {
        for (size_t f = 0; f < watch_.size(); ++f) {
            const auto exports =
                RemoteExports(process, reinterpret_cast<uint64_t>(base), watch_[f].module, {watch_[f].function});
            const auto it = exports.find(watch_[f].function);
            if (it != exports.end()) Insert(processId, process, it->second, static_cast<int>(f));
        }
    }

    // Forgets the process's breakpoints without restoring any bytes, as its memory goes with it.
    // Entries left behind would be taken for breakpoints of a later process that is given the same
    // id.
    void ProcessEnded(DWORD processId) {
        for (auto it = breakpoints_.begin(); it != breakpoints_.end();)
            it = it->first.first == processId ? breakpoints_.erase(it) : std::next(it);
    }

    // True when the exception was one of the watcher's own.
    bool Exception(const DEBUG_EVENT& ev, HANDLE process) {
        const EXCEPTION_RECORD& rec = ev.u.Exception.ExceptionRecord;
        // A single step is the second half of a breakpoint hit, provided that this thread has a
        // step under way.
        if (rec.ExceptionCode == EXCEPTION_SINGLE_STEP) return SteppedOver(ev.dwThreadId, process);
        if (rec.ExceptionCode != EXCEPTION_BREAKPOINT) return false;
        const uint64_t address = reinterpret_cast<uint64_t>(rec.ExceptionAddress);
        auto bp = breakpoints_.find({ev.dwProcessId, address});
        // A breakpoint instruction the watcher did not place, such as the system's initial one, is
        // left to the event loop.
        if (bp == breakpoints_.end()) return false;
        const HANDLE thread = Thread(ev.dwThreadId);
        CONTEXT context{};
        // The full context is needed here: Entered reads the argument registers and the stack
        // pointer, Returned the stack pointer and Rax.
        context.ContextFlags = CONTEXT_FULL;
        if (!thread || !GetThreadContext(thread, &context)) return false;
        if (bp->second.function >= 0)
            Entered(ev, process, bp->second.function, context);
        else
            Returned(ev.dwThreadId, process, context);
        // Step over the original instruction; SteppedOver puts the breakpoint back.
        WriteByte(process, address, bp->second.original);
        // The thread has already run the one-byte breakpoint and stands at address + 1. Without
        // moving it back, it would skip the first byte of the restored instruction.
        context.Rip = address;
        context.EFlags |= kTrapFlag;
        SetThreadContext(thread, &context);
        stepping_[ev.dwThreadId] = {ev.dwProcessId, address};
        return true;
    }

private:
    struct Breakpoint {
        uint8_t original = 0;
        int function = -1;  // the watched function, or -1 for a return address
    };
    struct Pending {
        // An index into the record's calls, not a pointer, because the vector may move its
        // elements as later calls are added.
        size_t call;
        // The stack pointer the caller has once the call is over; it tells nested calls of one
        // thread apart.
        uint64_t stackAfterReturn;
        // The pointer argument as it was on entry, kept because the function may change the
        // register; 0 when none is to be followed.
        uint64_t returnPointer;
    };

    static bool WriteByte(HANDLE process, uint64_t address, uint8_t value) {
        SIZE_T written = 0;
        const bool ok =
            WriteProcessMemory(process, reinterpret_cast<LPVOID>(address), &value, 1, &written) && written == 1;
        // Makes sure that the processor runs the changed byte and not a stale copy of the
        // instruction.
        FlushInstructionCache(process, reinterpret_cast<LPCVOID>(address), 1);
        return ok;
    }

    void Insert(DWORD processId, HANDLE process, uint64_t address, int function) {
        // Recursion and repeated calls from one place lead to the same return address. A second
        // insertion would read back the 0xCC already there and save it as the original byte.
        if (breakpoints_.count({processId, address})) return;
        Breakpoint bp;
        bp.function = function;
        if (ReadRemote(process, address, bp.original) && WriteByte(process, address, 0xCC))
            breakpoints_[{processId, address}] = bp;
    }

    // Start events fill threads_ with handles that are not owned here; handles opened below are
    // closed through opened_. A failed open is stored as null, which the callers check for.
    HANDLE Thread(DWORD threadId) {
        auto it = threads_.find(threadId);
        if (it != threads_.end()) return it->second;
        // Threads that were there before the debugger attached have no start event.
        HANDLE h = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, threadId);
        opened_.emplace_back(h);
        return threads_[threadId] = h;
    }

    void Entered(const DEBUG_EVENT& ev, HANDLE process, int function, const CONTEXT& context) {
        const WatchedFunction& watched = watch_[function];
        DebuggeeRecord::Call call;
        call.processId = ev.dwProcessId;
        call.threadId = ev.dwThreadId;
        call.function = watched.function;
        // The Windows x64 convention passes the first four integer or pointer arguments in these
        // registers. The breakpoint is on the first instruction, so the function has not changed
        // them yet.
        const uint64_t args[4] = {context.Rcx, context.Rdx, context.R8, context.R9};
        std::copy(std::begin(args), std::end(args), call.args);
        // What the argument points to is copied on entry, before the function can overwrite it. A
        // failed read leaves entryBytes empty rather than filled with zeros.
        if (watched.entryPointerArg >= 0 && watched.entryPointerArg < 4 && watched.entryBytes) {
            call.entryBytes.resize(watched.entryBytes);
            if (!ReadRemoteBytes(process, args[watched.entryPointerArg], call.entryBytes.data(), watched.entryBytes))
                call.entryBytes.clear();
        }
        const uint64_t returnPointer =
            watched.returnPointerArg >= 0 && watched.returnPointerArg < 4 ? args[watched.returnPointerArg] : 0;
        record_.calls.push_back(std::move(call));
        uint64_t returnAddress = 0;
        // On entry the stack pointer still addresses the return address. If it cannot be read, the
        // call stays in the record with its arguments, but its return is not followed.
        if (!ReadRemote(process, context.Rsp, returnAddress)) return;
        // The return instruction pops 8 bytes: entered with Rsp at 0x1000, the call is over when
        // the thread reaches the return address with Rsp at 0x1008.
        pending_[ev.dwThreadId].push_back({record_.calls.size() - 1, context.Rsp + 8, returnPointer});
        Insert(ev.dwProcessId, process, returnAddress, -1);
    }

    void Returned(DWORD threadId, HANDLE process, const CONTEXT& context) {
        std::vector<Pending>& calls = pending_[threadId];
        // Searches from the newest call back, so an abandoned entry with the same stack level,
        // left by a call that never returned normally, does not win over the current one. When
        // nothing matches, the code after the call was reached some other way and nothing is
        // recorded.
        for (size_t k = calls.size(); k-- > 0;) {
            if (calls[k].stackAfterReturn != context.Rsp) continue;
            DebuggeeRecord::Call& call = record_.calls[calls[k].call];
            call.returned = true;
            call.result = context.Rax;
            const WatchedFunction& watched = Watched(call.function);
            // Output data is read now, when the function has finished filling it in.
            if (calls[k].returnPointer && watched.returnBytes) {
                call.returnBytes.resize(watched.returnBytes);
                if (!ReadRemoteBytes(process, calls[k].returnPointer, call.returnBytes.data(), watched.returnBytes))
                    call.returnBytes.clear();
            }
            calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(k));
            return;
        }
    }

    const WatchedFunction& Watched(const std::string& function) const {
        for (const WatchedFunction& w : watch_)
            if (w.function == function) return w;
        return watch_.front();
    }

    bool SteppedOver(DWORD threadId, HANDLE process) {
        auto it = stepping_.find(threadId);
        if (it == stepping_.end()) return false;
        // Looked up again because the process's breakpoints may have been dropped since the hit;
        // only one still in the table is written back.
        if (breakpoints_.count(it->second)) WriteByte(process, it->second.second, 0xCC);
        stepping_.erase(it);
        const HANDLE thread = Thread(threadId);
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (thread && GetThreadContext(thread, &context)) {
            // With the flag cleared the thread runs on freely instead of stopping again after its
            // next instruction.
            context.EFlags &= ~kTrapFlag;
            SetThreadContext(thread, &context);
        }
        return true;
    }

    const std::vector<WatchedFunction>& watch_;
    DebuggeeRecord& record_;
    std::map<std::pair<DWORD, uint64_t>, Breakpoint> breakpoints_;
    std::map<DWORD, HANDLE> threads_;
    std::vector<UniqueHandle> opened_;
    std::map<DWORD, std::pair<DWORD, uint64_t>> stepping_;
    std::map<DWORD, std::vector<Pending>> pending_;
};

}  // namespace

// Quotes one argument so that the usual Windows command-line parsing gives it back unchanged. An
// empty argument is quoted too, or it would vanish from the line.
std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote. A run of n before a quote in the text
        // becomes 2n + 1, so \" turns into \\\", while a run before another character stays as it
        // is.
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
    // CreateProcessW may write into its command-line buffer, so it gets a copy of its own.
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
    CallWatcher watcher(options.watch, record);
    const DWORD deadline = GetTickCount() + options.timeoutMs;
    for (;;) {
        const DWORD now = GetTickCount();
        // The signed difference stays right when the tick count wraps: with now at 0xFFFFFFF0 and
        // a deadline of 0x10, 32 ms are left. Past the deadline the wait is 0, which still picks
        // up an event that is already waiting.
        const DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
        DEBUG_EVENT ev{};
        if (!WaitForDebugEvent(&ev, left)) {
            // No event came in time. The main process is ended and released from debugging, and
            // the record is returned with what was gathered so far; finished is set only by the
            // main process's exit event.
            TerminateProcess(mainProcess.get(), 0xDEAD);
            DebugActiveProcessStop(pi.dwProcessId);
            return record;
        }
        DWORD continueStatus = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            processes[ev.dwProcessId] = ev.u.CreateProcessInfo.hProcess;
            watcher.ThreadStarted(ev.dwThreadId, ev.u.CreateProcessInfo.hThread);
            // Child processes report here only under DEBUG_PROCESS. The id is stored even if the
            // start parameters could not be read, because the exit event finds the child by it.
            if (ev.dwProcessId != pi.dwProcessId) {
                record.children.push_back(ReadStartParameters(ev.u.CreateProcessInfo.hProcess));
                record.children.back().processId = ev.dwProcessId;
            }
            // The file handle of this event belongs to the debugger, unlike the process and thread
            // handles, and stays open unless it is closed here.
            if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case CREATE_THREAD_DEBUG_EVENT:
            watcher.ThreadStarted(ev.dwThreadId, ev.u.CreateThread.hThread);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            // Has to come before the handle is closed below; without a file handle the module is
            // listed as an empty path.
            if (options.debugChildren) record.loadedModules.push_back(PathOfFileHandle(ev.u.LoadDll.hFile));
            if (watcher.Active()) {
                auto it = processes.find(ev.dwProcessId);
                if (it != processes.end()) watcher.ModuleLoaded(ev.dwProcessId, it->second, ev.u.LoadDll.lpBaseOfDll);
            }
            if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            auto it = processes.find(ev.dwProcessId);
            if (it != processes.end()) record.strings.push_back(ReadDebugString(it->second, ev.u.DebugString));
            break;
        }
        case EXCEPTION_DEBUG_EVENT: {
            auto it = processes.find(ev.dwProcessId);
            if (watcher.Active() && it != processes.end() && watcher.Exception(ev, it->second)) break;
            // The initial breakpoint is the debugger's; every other exception
            // goes back to the debuggee as if no debugger were there.
            if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT || !ev.u.Exception.dwFirstChance) {
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
                // An exception that nobody handles arrives twice, so its code appears twice in
                // exceptions and once in unhandledExceptions.
                record.exceptions.push_back(ev.u.Exception.ExceptionRecord.ExceptionCode);
                if (!ev.u.Exception.dwFirstChance)
                    record.unhandledExceptions.push_back(ev.u.Exception.ExceptionRecord.ExceptionCode);
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            processes.erase(ev.dwProcessId);
            watcher.ProcessEnded(ev.dwProcessId);
            if (ev.dwProcessId == pi.dwProcessId) {
                record.finished = true;
                record.exitCode = ev.u.ExitProcess.dwExitCode;
            }
            for (DebuggeeRecord::Child& child : record.children) {
                if (child.processId != ev.dwProcessId) continue;
                child.exited = true;
                child.exitCode = ev.u.ExitProcess.dwExitCode;
            }
            break;
        default:
            break;
        }
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, continueStatus);
        // Tested after ContinueDebugEvent, so that the exiting process is released first. With
        // children being debugged, the loop goes on after the main process's exit until the last
        // of them has ended.
        if (record.finished && (!options.debugChildren || processes.empty())) break;
    }
    return record;
}

}  // namespace orvo::wine
