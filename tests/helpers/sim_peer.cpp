// A second process on the same simulated machine (same ORVO_SIM_DIR), for the
// machine's own cross-process tests.
//   sim_peer wait         opens the commit event, waits, prints "ready" once waiting, then "woken"
//   sim_peer pulse        opens the commit event and pulses it
//   sim_peer hold         opens the commit event, prints "ready" and stays until killed
//   sim_peer write <n>    writes HKLM "Software\OrvoSimTest" "Blob" n times, alternating
//                         180 bytes of 0xA5 and 100 bytes of 0x5A, then prints "done"
//   sim_peer die-writing  starts writing 180 bytes of 0x33 to that value and ends
//                         the process half-way, its lock held
//   sim_peer start        brings the library up, prints "up <result>", shuts it down and ends normally
//   sim_peer start-and-hold
//                         brings the library up, prints "up <result>" and stays until killed
//   sim_peer read         reads that value once and prints "<n> bytes of <first byte in hex>" or "error"
//   sim_peer grow-after-read
//                         reads it and prints it, prints "ready", then reads it
//                         until its size changes (for at most 30 s) and prints it again
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "orvocomm.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"

using namespace orvo::platform;

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// "<n> bytes of <first byte>", or "error".
std::string ReadBlob() {
    std::unique_ptr<RegistryKey> key;
    if (Sys().RegOpenKey(u"Software\\OrvoSimTest", kKeyAllAccess64, key) != kErrorSuccess) return "error";
    std::vector<uint8_t> buffer(8192);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    if (key->GetValue(u"Blob", kRrfRtRegBinary, nullptr, buffer.data(), size) != kErrorSuccess) return "error";
    char text[64];
    std::snprintf(text, sizeof text, "%u bytes of %02x", size, size ? buffer[0] : 0u);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    System& sys = Sys();
    if (mode == "wait" || mode == "hold") {
        std::shared_ptr<Event> commit = sys.CreateCommitEvent();
        if (!commit) return 3;
        if (mode == "hold") {
            Say("ready");
            for (;;) ::pause();
        }
        // "ready" once this thread waits: a pulse that came earlier would be lost.
        std::thread announce([] {
            if (orvo::sim::WaitForCommitWaiters(1)) Say("ready");
        });
        Event* const events[] = {commit.get()};
        sys.WaitAny(events, 1);
        announce.join();
        Say(commit->IsSet() ? "woken-set" : "woken");
        return 0;
    }
    if (mode == "pulse") {
        std::shared_ptr<Event> commit = sys.CreateCommitEvent();
        return commit && commit->Pulse() ? 0 : 3;
    }
    if (mode == "write" && argc >= 3) {
        const int n = std::atoi(argv[2]);
        std::unique_ptr<RegistryKey> key;
        if (sys.RegCreateKey(u"Software\\OrvoSimTest", kKeyAllAccess64, key) != kErrorSuccess) return 3;
        const std::vector<uint8_t> a(180, 0xA5), b(100, 0x5A);
        for (int i = 0; i < n; ++i) {
            const auto& v = i % 2 ? b : a;
            if (key->SetValue(u"Blob", kRegBinary, v.data(), static_cast<uint32_t>(v.size())) != kErrorSuccess)
                return 4;
        }
        Say("done");
        return 0;
    }
    if (mode == "start" || mode == "start-and-hold") {
        Say(("up " + std::to_string(orvoInit())).c_str());
        if (mode == "start-and-hold")
            for (;;) ::pause();
        orvoFree();
        return 0;
    }
    if (mode == "read") {
        Say(ReadBlob().c_str());
        return 0;
    }
    if (mode == "grow-after-read") {
        const std::string first = ReadBlob();
        Say(first.c_str());
        Say("ready");
        for (int i = 0; i < 30000; ++i) {
            const std::string now = ReadBlob();
            if (now != first) {
                Say(now.c_str());
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 4;
    }
    if (mode == "die-writing")
        orvo::sim::registry::ExitDuringWrite(u"Software\\OrvoSimTest", u"Blob", std::vector<uint8_t>(180, 0x33));
    return 2;
}
