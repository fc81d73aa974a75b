/*
 * Gives a test a private directory and an emptied machine, and builds preset files with
 * predictable contents. The constructor creates the directory, points the environment at it and
 * then resets the machine; the destructor resets the machine again and deletes the directory.
 * Environment and machine belong to the whole process, so two live sandboxes would disturb each
 * other. File helpers take names relative to the preset folder and map them through
 * PresetHostPath.
 */
#include "support/sim_sandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvo::test {

namespace {

// The sum is cut to 8 bits, so the pattern repeats every 256 bytes; byte 2 with seed 1 is 14 + 13
// + 1 = 28.
uint8_t Pattern(size_t i, uint8_t seed) { return static_cast<uint8_t>(i * 7 + seed * 13 + 1); }

}  // namespace

// The buffer starts at 2148 bytes or more so that all words fit, and is cut to totalLength only at
// the end. A length of 2014 therefore keeps just the two low bytes of word 0.
std::vector<uint8_t> MakePresetFile(const PresetWords& words, size_t totalLength, uint8_t seed) {
    std::vector<uint8_t> bytes(std::max(totalLength, kPresetFileBytes));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = Pattern(i, seed);
    for (size_t w = 0; w < words.size(); ++w)
        for (size_t b = 0; b < 4; ++b)
            bytes[kPresetHeaderBytes + w * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(words[w]) >> (8 * b));
    bytes.resize(totalLength);
    return bytes;
}

// With 34 words, i stays below 100, so different bases never share a value: base 3 gives 300 to
// 333.
PresetWords DistinctWords(int32_t base) {
    PresetWords w{};
    for (size_t i = 0; i < w.size(); ++i) w[i] = base * 100 + static_cast<int32_t>(i);
    return w;
}

SimSandbox::SimSandbox() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so the path needs a writable string.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvo-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary directory from " << pattern;
    dir_ = pattern;
    ::setenv("ORVO_SIM_DIR", StateDir().c_str(), 1);
    // A machine named in the environment would replace the one the test builds.
    ::unsetenv("ORVO_SIM_MACHINE");
    // Set anew for each sandbox, so a test that removed the variable does not affect the next.
    SetProgramData("C:\\ProgramData");
    sim::Machine::Get().Reset();
    sim::Machine::Get().CountCalls(true);
}

SimSandbox::~SimSandbox() {
    sim::Machine::Get().Reset();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

void SimSandbox::SetProgramData(const char* value) const {
    if (value)
        ::setenv("ProgramData", value, 1);
    else
        ::unsetenv("ProgramData");
}

std::string SimSandbox::PresetHostPath(std::u16string_view relative) {
    return sim::HostPath(PresetFolder() + std::u16string(relative));
}

void SimSandbox::WriteFile(std::u16string_view relative, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path path = PresetHostPath(relative);
    // The error is not checked here: without its folder the file cannot be opened, and the stream
    // check below reports that.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

void SimSandbox::WritePreset(std::u16string_view relative, const PresetWords& words, size_t totalLength,
                             uint8_t seed) const {
    WriteFile(relative, MakePresetFile(words, totalLength, seed));
}

std::vector<uint8_t> SimSandbox::ReadFile(std::u16string_view relative) const {
    std::ifstream in(PresetHostPath(relative), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SimSandbox::FileExists(std::u16string_view relative) const {
    return std::filesystem::exists(PresetHostPath(relative));
}

void SimSandbox::WriteReferencePresets() const {
    // Name, words and pattern all follow n, so a test can tell which file was read: RefPreset2
    // holds words 200 to 233.
    for (int n = 1; n <= 10; ++n)
        WritePreset(u"RefPreset" + sim::ToUtf16(std::to_string(n)) + u".OVP", DistinctWords(n), kPresetFileBytes,
                    static_cast<uint8_t>(n));
    WritePreset(u"BasePreset.OVP", DistinctWords(50), kPresetFileBytes, 50);
    WritePreset(u"OEMPreset.OVP", DistinctWords(60), kPresetFileBytes, 60);
}

}  // namespace orvo::test
