// A fresh simulated machine for each test: its own state directory (registry,
// commit event, simulated drives) and its own "ProgramData", plus writers for
// the preset files the library reads.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace orvo::test {

// The 34 words of a preset region.
using PresetWords = std::array<int32_t, 34>;

constexpr size_t kPresetHeaderBytes = 2012;
constexpr size_t kPresetRegionBytes = 136;
constexpr size_t kPresetFileBytes = kPresetHeaderBytes + kPresetRegionBytes;

// A preset file: 2012 header bytes (a pattern that depends on `seed`), the
// words little-endian, then tail bytes (the same pattern) up to totalLength.
// A totalLength below 2148 cuts the file short, inside the region or before it.
std::vector<uint8_t> MakePresetFile(const PresetWords& words, size_t totalLength = kPresetFileBytes, uint8_t seed = 0);
// Words that tell presets apart: word i is base * 100 + i.
PresetWords DistinctWords(int32_t base);

// Sets ORVO_SIM_DIR and ProgramData for the lifetime of the object and
// empties the machine; removes the directory at the end.
class SimSandbox {
public:
    SimSandbox();
    ~SimSandbox();
    SimSandbox(const SimSandbox&) = delete;
    SimSandbox& operator=(const SimSandbox&) = delete;

    const std::string& Dir() const { return dir_; }  // the temporary directory (host path)
    std::string StateDir() const { return dir_ + "/state"; }
    // "ProgramData" as the library sees it: "C:\ProgramData" on the simulated drive.
    static std::u16string ProgramData() { return u"C:\\ProgramData"; }
    // "<ProgramData>\Orvolan\Presets\", with the trailing backslash.
    static std::u16string PresetFolder() { return u"C:\\ProgramData\\Orvolan\\Presets\\"; }
    // Host path of a file in the preset folder (e.g. u"RefPreset1.OVP" or u"{id}\\Preset1.OVP").
    static std::string PresetHostPath(std::u16string_view relative);

    // Writes a file into the preset folder, creating folders on the way.
    void WritePreset(std::u16string_view relative, const PresetWords& words, size_t totalLength = kPresetFileBytes,
                     uint8_t seed = 0) const;
    void WriteFile(std::u16string_view relative, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> ReadFile(std::u16string_view relative) const;  // empty when missing
    bool FileExists(std::u16string_view relative) const;
    // RefPreset1..10.OVP (words DistinctWords(n), seed n), BasePreset.OVP
    // (DistinctWords(50), seed 50) and OEMPreset.OVP (DistinctWords(60), seed 60).
    void WriteReferencePresets() const;
    // Sets, replaces or (with nullptr) removes "ProgramData" for this test.
    void SetProgramData(const char* value) const;

private:
    std::string dir_;
};

// The usual base of a test: a sandbox and the machine.
class SimTest : public ::testing::Test {
protected:
    SimSandbox sandbox;
    sim::Machine& machine = sim::Machine::Get();
};

}  // namespace orvo::test
