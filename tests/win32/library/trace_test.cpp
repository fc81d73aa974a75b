// The trace switch and the trace lines as the debugger channel shows them: each
// case runs a fresh process under a debugger and reads back what it wrote.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/scenario.h"
#include "support/wine_fixture.h"

namespace {

using orvo::wine::kLibraryKey;
using orvo::wine::kTraceSwitch;
using orvo::wine::Note;
using orvo::wine::RunScenario;
using orvo::wine::ScenarioRun;
using orvo::wine::WineTest;

// Notes mark where each step begins, so the lines of one call are told apart
// from those the start-up writes on its own.
ORVO_SCENARIO(SetPowerInitSetPower) {
    // These three calls run ahead of the first orvoInit, with null for every output pointer of the
    // device query. The test expects no trace line between this note and the next.
    Note("before init");
    orvoSetPower(3);
    orvoGetWidth();
    orvoGetPlaybackDeviceInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr);
    Note("init");
    orvoInit();
    Note("set power");
    orvoSetPower(3);
    return 0;
}

// The result of the last call goes out as a note, since the test runs in another process and
// cannot see the return value.
ORVO_SCENARIO(InitFreeSetPower) {
    Note("init");
    orvoInit();
    Note("free");
    orvoFree();
    Note("set power");
    const uint32_t result = orvoSetPower(3);
    Note("orvoSetPower=" + std::to_string(result));
    return 0;
}

// The switch is cleared inside the running process, between the two orvoInit calls, so the second
// one runs with a stored 0.
ORVO_SCENARIO(SwitchOffThenInitAgain) {
    Note("first init");
    orvoInit();
    orvo::wine::WriteHklmDword(kLibraryKey, kTraceSwitch, 0);
    Note("second init");
    orvoInit();
    Note("set power");
    orvoSetPower(3);
    return 0;
}

// A failed ASSERT here leaves only this helper; the calling test still goes on to its own checks.
void ExpectCleanRun(const ScenarioRun& run) {
    ASSERT_TRUE(run.record.started);
    ASSERT_TRUE(run.record.finished);
    EXPECT_EQ(run.record.exitCode, 0u);
    EXPECT_TRUE(run.sawBegin);
    EXPECT_TRUE(run.sawEnd);
}

// Calling front() on an empty vector is undefined, so an empty list yields a placeholder that
// fails the comparison with readable text.
std::string FirstOf(const std::vector<std::string>& lines) { return lines.empty() ? "<nothing>" : lines.front(); }

using Lines = std::vector<std::string>;

// The arrange step runs in the test body, after the fixture's SetUp and before the scenario
// process starts.
struct SwitchCase {
    const char* name;
    std::function<void()> arrange;
    bool tracing;
};

std::ostream& operator<<(std::ostream& os, const SwitchCase& c) { return os << c.name; }

// ASSERT_EQ needs a function that returns void, so a failed write is reported here and not through
// a result.
void WriteSwitch(DWORD type, std::vector<uint8_t> data) {
    ASSERT_EQ(orvo::wine::WriteHklmValue(kLibraryKey, kTraceSwitch, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

const SwitchCase kSwitchCases[] = {
    {"DwordOne",
     [] {
         WriteSwitch(REG_DWORD, {1, 0, 0, 0});
     },
     true},
    {"DwordAnyNonZero",
     [] {
         // Little-endian, these bytes are 0x80000100: the low byte is zero and the top bit is set,
         // so neither a comparison with 1 nor a look at the first byte alone would pass.
         WriteSwitch(REG_DWORD, {0, 1, 0, 0x80});
     },
     true},
    {"DwordZero",
     [] {
         WriteSwitch(REG_DWORD, {0, 0, 0, 0});
     },
     false},
    {"StringOne", [] { ASSERT_EQ(orvo::wine::WriteHklmString(kLibraryKey, kTraceSwitch, L"1"), ERROR_SUCCESS); },
     false},
    {"BinaryOne",
     [] {
         // The same four bytes as DwordOne; only the registry type differs, and it alone must keep
         // tracing off.
         WriteSwitch(REG_BINARY, {1, 0, 0, 0});
     },
     false},
    {"QwordOne",
     [] {
         WriteSwitch(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
     },
     false},
    {"ValueMissing", [] { ASSERT_EQ(orvo::wine::CreateHklmKey(kLibraryKey), ERROR_SUCCESS); }, false},
    {"KeyMissing", [] {}, false},
};

class TraceSwitch : public WineTest, public testing::WithParamInterface<SwitchCase> {};

// Nothing is traced before the first orvoInit has read the switch; once it is
// on, orvoInit's own line comes first and a setter traces its argument.
TEST_P(TraceSwitch, DecidesTracingAtInit) {
    GetParam().arrange();
    const ScenarioRun run = RunScenario("SetPowerInitSetPower");
    ExpectCleanRun(run);
    EXPECT_EQ(run.After("before init"), Lines{});
    // With tracing off the whole run must be silent, orvoInit included, so the checks per step
    // below do not apply.
    if (!GetParam().tracing) {
        EXPECT_EQ(run.traceLines, Lines{});
        return;
    }
    // Only the first line is compared because the start-up may add lines of its own; the setter's
    // list is compared whole.
    EXPECT_EQ(FirstOf(run.After("init")), "orvoInit()\n");
    EXPECT_EQ(run.After("set power"), Lines{"orvoSetPower(3)\n"});
}

INSTANTIATE_TEST_SUITE_P(Values, TraceSwitch, testing::ValuesIn(kSwitchCases),
                         [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

class Trace : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        // The value must be in the registry before RunScenario starts the process whose orvoInit
        // reads it.
        ASSERT_EQ(orvo::wine::WriteHklmDword(kLibraryKey, kTraceSwitch, 1), ERROR_SUCCESS);
    }
};

TEST_F(Trace, SetterTracesWhileTheLibraryIsNotAvailable) {
    const ScenarioRun run = RunScenario("InitFreeSetPower");
    ExpectCleanRun(run);
    EXPECT_EQ(FirstOf(run.After("init")), "orvoInit()\n");
    EXPECT_EQ(FirstOf(run.After("free")), "orvoFree()\n");
    EXPECT_EQ(run.After("set power"), Lines{"orvoSetPower(3)\n"});
    // The scenario writes this note last, hence back(). The setter fails with ORVO_ERROR after
    // orvoFree, yet its trace line is still expected.
    EXPECT_EQ(run.notes.back(), "orvoSetPower=" + std::to_string(ORVO_ERROR));
}

TEST_F(Trace, StaysOnWhenTheSwitchGoesBackToZero) {
    const ScenarioRun run = RunScenario("SwitchOffThenInitAgain");
    ExpectCleanRun(run);
    EXPECT_EQ(FirstOf(run.After("first init")), "orvoInit()\n");
    // The second orvoInit must trace itself too, although the stored switch is already 0 by then.
    EXPECT_EQ(FirstOf(run.After("second init")), "orvoInit()\n");
    EXPECT_EQ(run.After("set power"), Lines{"orvoSetPower(3)\n"});
}

}  // namespace
