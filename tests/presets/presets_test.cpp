// The preset exports: which file a preset number applies, what a save leaves
// in the endpoint's preset folder, what a reset restores, and the OEM mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/param_block.h"
#include "core/state.h"
#include "orvocomm.h"
#include "support/param_store.h"

namespace orvo::test {
namespace {

constexpr size_t kPresetOffset = 164;

// The whole in-memory block, for showing that a failed call changed nothing.
std::vector<uint8_t> Memory() {
    std::vector<uint8_t> bytes(kParamBlockBytes);
    std::lock_guard lock(State().blockLock);
    BlockToBytes(State().block, bytes.data());
    return bytes;
}

// The user preset that a save of the current block would produce: the
// reference file with the preset region of the stored block at 2012.
std::vector<uint8_t> ReferenceWithRegion(std::vector<uint8_t> reference, const std::vector<uint8_t>& block) {
    EXPECT_GE(reference.size(), kPresetFileBytes);
    EXPECT_EQ(180u, block.size());
    if (reference.size() >= kPresetFileBytes && block.size() == 180)
        std::copy(block.begin(), block.begin() + kPresetRegionBytes, reference.begin() + kPresetHeaderBytes);
    return reference;
}

class Presets : public ParamStoreTest {
protected:
    // Up, with preset 4 saved once with that width.
    void StartWithASave(int32_t width) {
        Start();
        ASSERT_EQ(0u, orvoSetPreset(4));
        ASSERT_EQ(0u, orvoSetWidth(width));
        ASSERT_EQ(0u, orvoSavePreset());
    }
    // The names in the endpoint's preset folder.
    std::vector<std::string> EndpointFolderFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(SimSandbox::PresetHostPath(kSpeakers), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Presets, CountIsTenBeforeAndAfterInit) {
    EXPECT_EQ(10u, orvoGetNumPresets());
    Start();
    EXPECT_EQ(10u, orvoGetNumPresets());
}

TEST_F(Presets, NothingButTheCountAnswersBeforeInit) {
    EXPECT_EQ(ORVO_ERROR, orvoSetPreset(2));
    EXPECT_EQ(ORVO_ERROR, orvoGetPreset());
    EXPECT_EQ(ORVO_ERROR, orvoSavePreset());
    EXPECT_EQ(ORVO_ERROR, orvoResetPreset());
    EXPECT_TRUE(sim::registry::WriteLog().empty());
    EXPECT_FALSE(sandbox.FileExists(kSpeakers));
}

TEST_F(Presets, SetPresetPrefersTheUserPresetThenTheReferencePreset) {
    struct Case {
        int32_t n;
        int32_t userWords;  // DistinctWords base of a user preset n, 0 for none
        int32_t applied;    // DistinctWords base expected in the region, 0 when the call fails
    };
    const Case cases[] = {
        {2, 70, 70},   // user and reference preset: the user's
        {3, 0, 3},     // reference preset alone
        {11, 71, 71},  // user preset alone (there are reference presets 1 to 10)
        {12, 0, 0},    // neither
    };
    for (const Case& c : cases)
        if (c.userWords) sandbox.WritePreset(UserPreset(c.n), DistinctWords(c.userWords));
    Start();
    // Words outside the region that a preset must not touch.
    ASSERT_EQ(0u, orvoSetPower(5));
    ASSERT_EQ(0u, orvoSetRoomDepth(-33));

    for (const Case& c : cases) {
        SCOPED_TRACE("preset " + std::to_string(c.n));
        const std::vector<uint8_t> before = Stored();
        const std::vector<uint8_t> memory = Memory();
        const uint32_t preset = orvoGetPreset();
        ForgetWrites();
        if (c.applied == 0) {
            EXPECT_EQ(ORVO_ERROR, orvoSetPreset(c.n));
            ExpectNoCommit();
            EXPECT_EQ(memory, Memory());
            EXPECT_EQ(preset, orvoGetPreset());
            continue;
        }
        EXPECT_EQ(0u, orvoSetPreset(c.n));
        const std::vector<uint8_t> block = OneCommit();
        ASSERT_EQ(180u, block.size());
        EXPECT_EQ(DistinctWords(c.applied), RegionOf(block));
        std::vector<uint8_t> rest(before.begin() + kPresetRegionBytes, before.end());
        PutWord(rest, kPresetOffset - kPresetRegionBytes, c.n);
        EXPECT_EQ(rest, std::vector<uint8_t>(block.begin() + kPresetRegionBytes, block.end()));
        EXPECT_EQ(static_cast<uint32_t>(c.n), orvoGetPreset());
    }
}

TEST_F(Presets, SaveCopiesTheReferencePresetWithTheCurrentRegion) {
    sandbox.WritePreset(u"RefPreset4.OVP", DistinctWords(4), 2400, 4);  // with a tail after the region
    const std::vector<uint8_t> reference = sandbox.ReadFile(u"RefPreset4.OVP");
    sandbox.WritePreset(UserPreset(4), DistinctWords(74));  // applied by the set, replaced by the save
    Start();
    ASSERT_EQ(0u, orvoSetPreset(4));
    std::filesystem::remove_all(SimSandbox::PresetHostPath(kSpeakers));
    for (const int32_t width : {25, -26}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(0u, orvoSetWidth(width));
        ASSERT_EQ(0u, orvoSetUserEQBandGain(3, width - 1));
        ForgetWrites();
        EXPECT_EQ(0u, orvoSavePreset());  // first into a new endpoint folder, then into the existing one
        ExpectNoCommit();
        EXPECT_EQ(ReferenceWithRegion(reference, Stored()), sandbox.ReadFile(UserPreset(4)));
        EXPECT_EQ(width, WordAt(sandbox.ReadFile(UserPreset(4)), kPresetHeaderBytes + 20));
    }
}

TEST_F(Presets, SaveFailsWithoutTheReferencePreset) {
    sandbox.WritePreset(UserPreset(11), DistinctWords(71));
    const std::vector<uint8_t> user = sandbox.ReadFile(UserPreset(11));
    Start();
    ASSERT_EQ(0u, orvoSetPreset(11));
    ASSERT_EQ(0u, orvoSetWidth(25));
    EXPECT_EQ(ORVO_ERROR, orvoSavePreset());
    EXPECT_EQ(user, sandbox.ReadFile(UserPreset(11)));
}

// Every failed step of a save is reported (the save never claims success for
// a file that holds only the copy), and none of them touches the earlier save:
// the new file is built beside it and moved over it only once it is complete,
// and the unfinished one is removed.
// A step of the save: the machine's operation and the tail of the path it is made on.
struct SaveStep {
    const char* name;
    sim::Op op;
    std::u16string target;
};

TEST_F(Presets, AFailedSaveReportsItAndLeavesTheEarlierSaveByteForByte) {
    const SaveStep steps[] = {
        {"create the endpoint folder", sim::Op::CreateDirectory, kSpeakers},
        {"create the new file", sim::Op::CreateTemporaryFile, kSpeakers},
        {"copy the reference preset", sim::Op::CopyFile, u"RefPreset4.OVP"},
        {"open the new file", sim::Op::OpenFile, u".tmp"},
        {"seek to the region", sim::Op::FileSeek, u".tmp"},
        {"write the region", sim::Op::FileWrite, u".tmp"},
        {"put it on the disk", sim::Op::FileFlush, u".tmp"},
        {"close it", sim::Op::FileClose, u".tmp"},
        {"move it over the earlier save", sim::Op::MoveFile, u"Preset4.OVP"},
    };
    int32_t width = 10;
    StartWithASave(width);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const std::vector<uint8_t> earlier = sandbox.ReadFile(UserPreset(4));
        ASSERT_EQ(width, WordAt(earlier, kPresetHeaderBytes + 20));
        ASSERT_EQ(0u, orvoSetWidth(++width));
        machine.Fail(step.op, step.target, 1);
        EXPECT_EQ(ORVO_ERROR, orvoSavePreset());
        EXPECT_EQ(earlier, sandbox.ReadFile(UserPreset(4)));
        EXPECT_EQ(std::vector<std::string>{"Preset4.OVP"}, EndpointFolderFiles());
        EXPECT_EQ(0u, orvoSavePreset());
        EXPECT_EQ(width, WordAt(sandbox.ReadFile(UserPreset(4)), kPresetHeaderBytes + 20));
        EXPECT_EQ(std::vector<std::string>{"Preset4.OVP"}, EndpointFolderFiles());
    }
    machine.Fail(sim::Op::GetEnvironmentVariable);
    EXPECT_EQ(ORVO_ERROR, orvoSavePreset());
}

// Wherever a save stops (a process killed there leaves what this one finds
// while it is held), the user preset is the earlier save, whole.
TEST_F(Presets, ASaveStoppedAtAnyStepLeavesTheEarlierSave) {
    const SaveStep points[] = {
        {"before the copy", sim::Op::CopyFile, u"RefPreset4.OVP"},
        {"before the region", sim::Op::FileWrite, u".tmp"},
        {"before the flush", sim::Op::FileFlush, u".tmp"},
        {"before the move", sim::Op::MoveFile, u"Preset4.OVP"},
    };
    int32_t width = 20;
    StartWithASave(width);
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        const std::vector<uint8_t> earlier = sandbox.ReadFile(UserPreset(4));
        ASSERT_EQ(0u, orvoSetWidth(++width));
        machine.Hold(point.op, point.target);
        auto save = std::async(std::launch::async, [] { return orvoSavePreset(); });
        ASSERT_TRUE(machine.WaitHeld());
        EXPECT_EQ(earlier, sandbox.ReadFile(UserPreset(4)));
        machine.ReleaseHold();
        EXPECT_EQ(0u, save.get());
        EXPECT_EQ(width, WordAt(sandbox.ReadFile(UserPreset(4)), kPresetHeaderBytes + 20));
    }
}

TEST_F(Presets, ResetDeletesTheUserPresetAndCommitsTheReferencePreset) {
    struct Case {
        int32_t n;
        int32_t userWords;
        int32_t after;  // DistinctWords base in the region after the reset
    };
    const Case cases[] = {
        {2, 72, 2},    // the reference preset comes back
        {11, 71, 71},  // no reference preset: the block stays as it was and is committed
    };
    for (const Case& c : cases) sandbox.WritePreset(UserPreset(c.n), DistinctWords(c.userWords));
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE("preset " + std::to_string(c.n));
        ASSERT_EQ(0u, orvoSetPreset(c.n));
        ASSERT_EQ(DistinctWords(c.userWords), RegionOf(Stored()));
        ForgetWrites();
        EXPECT_EQ(0u, orvoResetPreset());
        const std::vector<uint8_t> block = OneCommit();
        EXPECT_EQ(DistinctWords(c.after), RegionOf(block));
        EXPECT_EQ(c.n, WordAt(block, kPresetOffset));
        EXPECT_FALSE(sandbox.FileExists(UserPreset(c.n)));
    }
}

TEST_F(Presets, OemModeFailsNumberedPresetsAndResetsToTheOemOrBasePreset) {
    struct Case {
        const char* name;
        bool oemFile;
        int32_t applied;
    };
    const Case cases[] = {{"OEM preset", true, 60}, {"base preset", false, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(SimSandbox::PresetHostPath(u"RefPreset1.OVP"));
        if (!c.oemFile) std::filesystem::remove(SimSandbox::PresetHostPath(u"OEMPreset.OVP"));
        sandbox.WritePreset(UserPreset(2), DistinctWords(72));
        sim::registry::DeleteKey(StoreKey());
        Start();

        EXPECT_EQ(ORVO_ERROR, orvoGetNumPresets());
        EXPECT_EQ(ORVO_ERROR, orvoSetPreset(2));
        EXPECT_EQ(ORVO_ERROR, orvoGetPreset());
        EXPECT_EQ(ORVO_ERROR, orvoSavePreset());
        ExpectNoCommit();
        EXPECT_EQ(sandbox.ReadFile(UserPreset(2)), MakePresetFile(DistinctWords(72)));

        ASSERT_EQ(0u, orvoSetWidth(77));
        ForgetWrites();
        EXPECT_EQ(0u, orvoResetPreset());
        EXPECT_EQ(DistinctWords(c.applied), RegionOf(OneCommit()));
        ASSERT_EQ(0u, orvoFree());
    }
}

}  // namespace
}  // namespace orvo::test

namespace orvo::test {
namespace {

// ---- preset files that are slow to open, or are not files ---------------------------------

// Runs `call` on another thread; false when it has not returned within the
// time-out (then `unstick` is run to let it finish, and it is waited for).
template <typename Call, typename Unstick>
bool ReturnsInTime(Call call, Unstick unstick, uint32_t& result) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        result = done.get();
        return true;
    }
    unstick();
    result = done.get();
    return false;
}

struct HeldFileCall {
    const char* what;
    std::u16string heldFile;  // the tail of the path whose opening the machine holds
    uint32_t (*call)();
};

class PresetFileHeld : public Presets, public ::testing::WithParamInterface<HeldFileCall> {};

// While a preset export waits for its file to open, the other exports that
// need the parameter block go on.
TEST_P(PresetFileHeld, SettersAndGettersGoOnMeanwhile) {
    Start();
    ASSERT_EQ(0u, orvoSetPreset(3));
    ASSERT_EQ(0u, orvoSetWidth(17));
    machine.Hold(sim::Op::OpenFile, GetParam().heldFile);
    auto held = std::async(std::launch::async, GetParam().call);
    ASSERT_TRUE(machine.WaitHeld());
    uint32_t width = 0, set = 0;
    EXPECT_TRUE(ReturnsInTime([] { return orvoGetWidth(); }, [&] { machine.ReleaseHold(); }, width));
    EXPECT_TRUE(ReturnsInTime([] { return orvoSetAmbience(4); }, [&] { machine.ReleaseHold(); }, set));
    EXPECT_EQ(17u, width);
    EXPECT_EQ(0u, set);
    machine.ReleaseHold();
    EXPECT_NE(ORVO_ERROR, held.get());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PresetFileHeld,
    ::testing::Values(HeldFileCall{"SetPreset", u"RefPreset3.OVP", [] { return orvoSetPreset(3); }},
                      HeldFileCall{"ResetPreset", u"RefPreset3.OVP", [] { return orvoResetPreset(); }},
                      HeldFileCall{"SavePreset", u".tmp", [] { return orvoSavePreset(); }},
                      HeldFileCall{"SecondInitSeeding", u"Preset1.OVP", [] { return orvoInit(); }}),
    [](const auto& info) { return std::string(info.param.what); });

// A preset file that is a FIFO, a directory or a device is refused at once
// (a FIFO without a writer would otherwise never finish opening).
TEST_F(Presets, PresetsThatAreNotRegularFilesAreRefused) {
    Start();
    ASSERT_EQ(0u, orvoSetPreset(2));
    for (const char16_t* name : {u"RefPreset3.OVP", u"RefPreset4.OVP", u"RefPreset5.OVP"})
        std::filesystem::remove(SimSandbox::PresetHostPath(name));
    const std::string fifo = SimSandbox::PresetHostPath(u"RefPreset3.OVP");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    std::filesystem::create_directory(SimSandbox::PresetHostPath(u"RefPreset4.OVP"));
    std::filesystem::create_symlink("/dev/zero", SimSandbox::PresetHostPath(u"RefPreset5.OVP"));
    const std::vector<uint8_t> before = Memory();
    ForgetWrites();
    for (int32_t n : {3, 4, 5}) {
        SCOPED_TRACE(n);
        uint32_t result = 0;
        EXPECT_TRUE(ReturnsInTime([n] { return orvoSetPreset(n); },
                                  [&] {
                                      // A writer that comes and goes lets the stuck open finish.
                                      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                                      if (fd >= 0) ::close(fd);
                                  },
                                  result));
        EXPECT_EQ(ORVO_ERROR, result);
    }
    EXPECT_EQ(before, Memory());
    EXPECT_TRUE(sim::registry::WriteLog().empty());
    EXPECT_EQ(2u, orvoGetPreset());
}

// A save whose user preset is a FIFO neither hangs nor claims success, and
// the FIFO stays (the new file is not moved over it).
TEST_F(Presets, SaveOntoAFifoIsRefused) {
    Start();
    ASSERT_EQ(0u, orvoSetPreset(3));
    std::filesystem::create_directories(SimSandbox::PresetHostPath(kSpeakers));
    const std::string fifo = SimSandbox::PresetHostPath(UserPreset(3));
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    uint32_t result = 0;
    EXPECT_TRUE(ReturnsInTime([] { return orvoSavePreset(); },
                              [&] {
                                  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                                  if (fd >= 0) ::close(fd);
                              },
                              result));
    EXPECT_EQ(ORVO_ERROR, result);
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
    EXPECT_EQ(std::vector<std::string>{"Preset3.OVP"}, EndpointFolderFiles());
}

// A link in the user preset's place is neither followed nor replaced: what
// it names (here a file of the user's outside the preset folder) stays as it was.
TEST_F(Presets, SaveOntoALinkLeavesWhatItNames) {
    Start();
    ASSERT_EQ(0u, orvoSetPreset(3));
    std::filesystem::create_directories(SimSandbox::PresetHostPath(kSpeakers));
    const std::string victim = sandbox.Dir() + "/notes.txt";
    std::ofstream(victim) << "the user's own file";
    std::filesystem::create_symlink(victim, SimSandbox::PresetHostPath(UserPreset(3)));
    EXPECT_EQ(ORVO_ERROR, orvoSavePreset());
    std::ifstream in(victim);
    EXPECT_EQ("the user's own file", std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_TRUE(
        std::filesystem::is_symlink(std::filesystem::symlink_status(SimSandbox::PresetHostPath(UserPreset(3)))));
    EXPECT_EQ(std::vector<std::string>{"Preset3.OVP"}, EndpointFolderFiles());
}

}  // namespace
}  // namespace orvo::test
