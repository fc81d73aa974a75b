// The library on a shared simulated machine whose disk is full.
//
//   full_disk <folder>
//
// In a mount namespace of its own (a user namespace too when not run as
// root), mounts a small tmpfs on <folder>, starts the default machine there,
// saves a preset, fills the disk and then tries what needs room: a preset
// save, a store value that must be created, a volume that must reach the
// machine file. Prints one line per check, "ok <check>" or
// "FAILED <check>: <detail>", then "done"; or "skip <why>" when this machine
// cannot mount a file system of its own. A process that dies (SIGBUS) prints
// no "done".
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "presets/preset_files.h"

namespace {

namespace fs = std::filesystem;
using namespace orvo;

int gFailed = 0;

void Check(bool ok, const std::string& name, const std::string& detail = {}) {
    if (ok)
        std::printf("ok %s\n", name.c_str());
    else
        std::printf("FAILED %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stdout);
    if (!ok) ++gFailed;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Names in a folder that start with `prefix`.
std::vector<std::string> Named(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0) out.push_back(n);
    }
    return out;
}

// A mount namespace of this process alone, so the tmpfs goes with it.
bool OwnMounts(std::string& why) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            why = std::string("unshare: ") + std::strerror(errno);
            return false;
        }
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = std::string("unshare: ") + std::strerror(errno);
            return false;
        }
        if (!WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
            why = "cannot map this user into a namespace of its own";
            return false;
        }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("mount --make-rprivate /: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Writes until the disk takes nothing more.
void Fill(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    for (size_t n = 2048; fd >= 0 && n > 0; n /= 2)
        while (::write(fd, block.data(), n) > 0) {
        }
    if (fd >= 0) ::close(fd);
}

// The default playback endpoint's volume, through the platform seam.
platform::Ref<platform::EndpointVolume> DefaultVolume() {
    platform::Ref<platform::DeviceEnumerator> e;
    platform::Ref<platform::Device> d;
    platform::Ref<platform::EndpointVolume> v;
    if (!platform::Sys().CreateDeviceEnumerator(e) ||
        !e->GetDefaultAudioEndpoint(platform::kRender, platform::kMultimedia, d) || !d->ActivateEndpointVolume(v))
        return {};
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string folder = argv[1];
    std::string why;
    fs::create_directories(folder);
    if (!OwnMounts(why) || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
        std::printf("skip no file system of its own can be mounted here (%s)\n",
                    why.empty() ? std::strerror(errno) : why.c_str());
        return 0;
    }
    const std::string state = folder + "/state";
    ::setenv("ORVO_SIM_DIR", state.c_str(), 1);
    ::setenv("ORVO_SIM_MACHINE", "default", 1);
    ::unsetenv("ProgramData");

    Check(orvoInit() == 0, "the library comes up");
    Check(orvoSetWidth(33) == 0, "a setter before the disk is full");
    Check(orvoSavePreset() == 0, "a save before the disk is full");
    std::u16string id;
    SelectedPresetEndpointId(id);
    const std::string endpointFolder = sim::HostPath(u"C:\\ProgramData\\Orvolan\\Presets\\" + id);
    const std::string userPreset = endpointFolder + "/Preset" + std::to_string(orvoGetPreset()) + ".OVP";
    const std::string saved = Read(userPreset);
    Check(saved.size() >= 2148, "the earlier save is whole", std::to_string(saved.size()) + " bytes");
    platform::Ref<platform::EndpointVolume> volume = DefaultVolume();
    Check(static_cast<bool>(volume), "the default endpoint's volume");
    float level = 0.0f;
    if (volume) volume->GetMasterVolumeLevelScalar(level);
    const std::string machine = Read(state + "/machine.json");

    Fill(folder + "/filler");

    Check(orvoSavePreset() == ORVO_ERROR, "a save on a full disk is reported as failed");
    const std::string after = Read(userPreset);
    Check(after == saved, "the earlier save is left byte for byte",
          std::to_string(after.size()) + " bytes, were " + std::to_string(saved.size()));
    Check(Named(endpointFolder, "~").empty(), "no temporary file is left beside the save");

    Check(orvoSetWidth(34) == 0, "a setter writes its value in place on a full disk");
    Check(sim::registry::GetValue(u"Software\\Orvolan\\" + id, u"ParamData").has_value(),
          "the stored block is still there");

    std::unique_ptr<platform::RegistryKey> key;
    const long opened = platform::Sys().RegCreateKey(u"Software\\OrvoFullDisk", platform::kKeyAllAccess64, key);
    if (opened == platform::kErrorSuccess) {
        const std::vector<uint8_t> block(180, 7);
        Check(key->SetValue(u"New", platform::kRegBinary, block.data(), 180) != platform::kErrorSuccess,
              "a store value that must be created is an error, not a SIGBUS");
        Check(Named(state + "/registry/HKLM/software/orvofulldisk", "~").empty(),
              "no temporary file is left in the key");
    } else {
        Check(true, "a store key that must be created is an error (" + std::to_string(opened) + ")");
    }

    if (volume) {
        const float other = level > 0.5f ? 0.25f : 0.75f;
        Check(!volume->SetMasterVolumeLevelScalar(other), "a volume that cannot reach the machine file fails");
        float now = -1.0f;
        volume->GetMasterVolumeLevelScalar(now);
        Check(now == level, "the failed volume is not kept", std::to_string(now));
    }
    Check(Read(state + "/machine.json") == machine, "the machine file is as it was");
    Check(Named(state, "machine.json.~").empty(), "no temporary machine file is left");

    fs::remove(folder + "/filler");
    Check(orvoSavePreset() == 0, "a save once there is room again");
    if (volume) {
        Check(volume->SetMasterVolumeLevelScalar(level > 0.5f ? 0.25f : 0.75f), "a volume once there is room again");
        Check(Read(state + "/machine.json") != machine, "the volume reached the machine file");
    }
    volume = {};
    orvoFree();
    std::printf("done\n");
    std::fflush(stdout);
    return gFailed ? 1 : 0;
}
