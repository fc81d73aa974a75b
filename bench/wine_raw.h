// The raw side of the DLL benchmarks: the platform steps a commit takes, done
// directly, and a thread shaped like the monitor thread that waits for them.
#pragma once

#include <windows.h>

#include <cstring>
#include <thread>

namespace orvo::bench {

inline constexpr wchar_t kRawKey[] = L"Software\\OrvoBenchRaw";

inline int64_t Now() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

inline double Micros(int64_t ticks) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(ticks) * 1e6 / static_cast<double>(f.QuadPart);
}

// What a commit does on the platform: RegCreateKeyEx, two RegSetValueEx,
// RegCloseKey and PulseEvent.
inline void RawCommit(HANDLE event, BYTE (&block)[180], BYTE value) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRawKey, 0, nullptr, REG_OPTION_NON_VOLATILE, 0xF013F, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        const DWORD now = GetTickCount();
        block[0] = value;
        RegSetValueExW(key, L"ParamDataTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&now), 4);
        RegSetValueExW(key, L"ParamData", 0, REG_BINARY, block, sizeof block);
        RegCloseKey(key);
    }
    PulseEvent(event);
}

// A thread shaped like the monitor thread: it waits on four events, tests
// three, and opens the key, reads the 180 bytes and closes it.
class RawMonitor {
public:
    RawMonitor(HANDLE event, volatile LONG* enabled) : event_(event), enabled_(enabled) {
        thread_ = std::thread([this] {
            HANDLE all[] = {quit_, event_, other1_, other2_};
            BYTE last[180] = {};
            for (;;) {
                WaitForMultipleObjects(4, all, FALSE, INFINITE);
                if (WaitForSingleObject(quit_, 0) == WAIT_OBJECT_0) return;
                WaitForSingleObject(other1_, 0);
                WaitForSingleObject(other2_, 0);
                InterlockedIncrement64(&wakes);
                if (enabled_ && !*enabled_) continue;
                HKEY key;
                BYTE data[180];
                DWORD size = sizeof data, type = 0;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRawKey, 0, 0xF013F, &key) != ERROR_SUCCESS) continue;
                const LSTATUS r = RegGetValueW(key, nullptr, L"ParamData", RRF_RT_REG_BINARY, &type, data, &size);
                RegCloseKey(key);
                if (r == ERROR_SUCCESS && std::memcmp(data, last, sizeof data) != 0) {
                    std::memcpy(last, data, sizeof data);
                    at = Now();
                    value = data[0];
                    SetEvent(arrived);
                }
            }
        });
    }
    ~RawMonitor() {
        SetEvent(quit_);
        thread_.join();
    }
    HANDLE arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    volatile LONG64 at = 0;
    volatile LONG64 wakes = 0;
    volatile LONG value = 0;  // the first byte of the block last read

private:
    HANDLE event_;
    volatile LONG* enabled_;
    HANDLE quit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE other1_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE other2_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread_;
};

}  // namespace orvo::bench
