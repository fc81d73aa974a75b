// The simulated registry: the RegGetValue contract the library relies on, key
// paths that must stay inside the registry, and value writes that another
// process never sees half done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "support/child_process.h"
#include "support/sim_sandbox.h"

namespace orvo {
namespace {

using namespace platform;

constexpr const char16_t* kKey = u"Software\\Orvolan\\{0.0.0.00000000}.{abc}";

// The temporary files in a key's folder.
std::vector<std::string> LeftoversIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        if (!n.empty() && n[0] == '~') names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Registry : public test::SimTest {
protected:
    std::unique_ptr<RegistryKey> Open(const char16_t* subkey) {
        std::unique_ptr<RegistryKey> key;
        EXPECT_EQ(Sys().RegOpenKey(subkey, kKeyAllAccess64, key), kErrorSuccess);
        return key;
    }
};

struct GetCase {
    const char* what;
    const char16_t* name;
    uint32_t restriction;
    uint32_t bufferSize;
    long result;
    uint32_t sizeAfter;  // checked on success and on kErrorMoreData
    uint32_t type;       // likewise
    bool copied;
};

class RegistryGet : public Registry, public ::testing::WithParamInterface<GetCase> {};

TEST_P(RegistryGet, FollowsTheRegGetValueContract) {
    const GetCase& c = GetParam();
    sim::registry::SetBinary(kKey, u"ParamData", {1, 2, 3, 4, 5, 6, 7, 8});
    sim::registry::SetDword(kKey, u"ParamDataTime", 77);
    sim::registry::SetString(u"Software\\Orvolan", u"ProgramData", u"C:\\x");
    auto key = Open(std::u16string(c.name).starts_with(u"ProgramData") ? u"Software\\Orvolan" : kKey);
    ASSERT_TRUE(key);

    uint8_t buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    uint32_t size = c.bufferSize;
    uint32_t type = 0xDEAD;
    EXPECT_EQ(key->GetValue(c.name, c.restriction, &type, buffer, size), c.result);
    if (c.result == kErrorSuccess || c.result == kErrorMoreData) {
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(type, c.type);
    }
    EXPECT_EQ(buffer[0] != 0xEE, c.copied);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryGet,
    ::testing::Values(
        GetCase{"BinaryFits", u"ParamData", kRrfRtRegBinary, 8, kErrorSuccess, 8, kRegBinary, true},
        GetCase{"BinaryInLargerBuffer", u"ParamData", kRrfRtRegBinary, 32, kErrorSuccess, 8, kRegBinary, true},
        GetCase{"BufferTooSmall", u"ParamData", kRrfRtRegBinary, 4, kErrorMoreData, 8, kRegBinary, false},
        GetCase{"BinaryAsDword", u"ParamData", kRrfRtRegDword, 8, kErrorUnsupportedType, 0, 0, false},
        GetCase{"Dword", u"ParamDataTime", kRrfRtRegDword, 4, kErrorSuccess, 4, kRegDword, true},
        GetCase{"DwordAsBinary", u"ParamDataTime", kRrfRtRegBinary, 4, kErrorUnsupportedType, 0, 0, false},
        GetCase{"StringAsDword", u"ProgramData", kRrfRtRegDword, 32, kErrorUnsupportedType, 0, 0, false},
        GetCase{"Missing", u"NewBassMgmt", kRrfRtRegDword, 4, kErrorFileNotFound, 0, 0, false},
        GetCase{"NameInOtherCase", u"pARAMdATA", kRrfRtRegBinary, 8, kErrorSuccess, 8, kRegBinary, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Registry, OpenFindsKeysWithoutRegardToCaseAndCreateMakesEveryLevel) {
    std::unique_ptr<RegistryKey> key;
    EXPECT_EQ(Sys().RegOpenKey(kKey, kKeyAllAccess64, key), kErrorFileNotFound);
    EXPECT_FALSE(key);

    ASSERT_EQ(Sys().RegCreateKey(kKey, kKeyAllAccess64, key), kErrorSuccess);
    const uint32_t v = 5;
    ASSERT_EQ(key->SetValue(u"NewBassMgmt", kRegDword, &v, 4), kErrorSuccess);

    auto again = Open(u"SOFTWARE\\orvolan\\{0.0.0.00000000}.{ABC}");
    ASSERT_TRUE(again);
    uint32_t read = 0, size = 4;
    EXPECT_EQ(again->GetValue(u"newbassmgmt", kRrfRtRegDword, nullptr, &read, size), kErrorSuccess);
    EXPECT_EQ(read, 5u);
    EXPECT_TRUE(Open(u"Software"));
    EXPECT_EQ(sim::registry::GetValue(kKey, u"NewBassMgmt")->Dword(), 5u);
}

TEST_F(Registry, SubkeysThatCouldLeaveTheRegistryAreRefused) {
    for (const char16_t* bad :
         {u"..", u"Software\\..\\..\\escape", u"Software\\.", u"Software\\\\Orvolan", u"\\Software", u"Software\\"}) {
        std::unique_ptr<RegistryKey> key;
        EXPECT_EQ(Sys().RegCreateKey(bad, kKeyAllAccess64, key), kErrorInvalidParameter) << sim::ToUtf8(bad);
        EXPECT_EQ(Sys().RegOpenKey(bad, kKeyAllAccess64, key), kErrorInvalidParameter) << sim::ToUtf8(bad);
    }
    EXPECT_FALSE(std::filesystem::exists(sim::StateDir() + "/escape"));
    EXPECT_FALSE(std::filesystem::exists(sim::StateDir() + "/registry/escape"));

    // A slash is part of a key name, not a separator.
    std::unique_ptr<RegistryKey> key;
    ASSERT_EQ(Sys().RegCreateKey(u"Software\\a/../../../b", kKeyAllAccess64, key), kErrorSuccess);
    EXPECT_TRUE(sim::registry::KeyExists(u"Software\\a/../../../b"));
    EXPECT_FALSE(std::filesystem::exists(sim::StateDir() + "/b"));
    EXPECT_FALSE(std::filesystem::exists(sim::StateDir() + "/registry/b"));
}

TEST_F(Registry, WriteLogKeepsTheOrderOfTheWrites) {
    std::unique_ptr<RegistryKey> key;
    ASSERT_EQ(Sys().RegCreateKey(kKey, kKeyAllAccess64, key), kErrorSuccess);
    const uint32_t time = 1234;
    const std::vector<uint8_t> block(180, 9);
    key->SetValue(u"ParamDataTime", kRegDword, &time, 4);
    key->SetValue(u"ParamData", kRegBinary, block.data(), 180);
    sim::registry::SetDword(kKey, u"ByTheTest", 1);  // not the library's

    const auto log = sim::registry::WriteLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, u"ParamDataTime");
    EXPECT_EQ(log[0].key, kKey);
    EXPECT_EQ(log[1].name, u"ParamData");
    EXPECT_EQ(log[1].data, block);
}

TEST_F(Registry, AReaderInAnotherProcessNeverSeesHalfAValue) {
    test::ChildProcess writer(test::HelperPath("sim_peer"), {"write", "3000"});
    ASSERT_TRUE(writer.Started());
    const std::vector<uint8_t> a(180, 0xA5), b(100, 0x5A);
    size_t reads = 0;
    bool done = false;
    while (!done) {
        done = writer.ReadLine(std::chrono::milliseconds(0)) == "done";
        std::unique_ptr<RegistryKey> key;
        if (Sys().RegOpenKey(u"Software\\OrvoSimTest", kKeyAllAccess64, key) != kErrorSuccess) continue;
        std::vector<uint8_t> buffer(256);
        uint32_t size = 256;
        const long result = key->GetValue(u"Blob", kRrfRtRegBinary, nullptr, buffer.data(), size);
        // Once the value exists, a reader sees the old one or the new one, never none.
        if (reads == 0 && result == kErrorFileNotFound) continue;
        ASSERT_EQ(result, kErrorSuccess) << "after " << reads << " good reads";
        buffer.resize(size);
        ASSERT_TRUE(buffer == a || buffer == b) << "a torn value of " << size << " bytes";
        ++reads;
    }
    EXPECT_EQ(writer.WaitExit(), 0);
    EXPECT_GT(reads, 0u);
}

TEST_F(Registry, AWriterThatDiesHalfWayLeavesTheOldValueAndTheStoreWritable) {
    const std::vector<uint8_t> before(180, 0xA5), after(100, 0x5A);
    sim::registry::SetBinary(u"Software\\OrvoSimTest", u"Blob", before);
    test::ChildProcess writer(test::HelperPath("sim_peer"), {"die-writing"});
    ASSERT_TRUE(writer.Started());
    ASSERT_EQ(writer.WaitExit(), 0);

    EXPECT_EQ(sim::registry::GetValue(u"Software\\OrvoSimTest", u"Blob")->data, before);
    // The lock the writer held is taken over, not waited for.
    auto write = std::async(std::launch::async, [&] {
        std::unique_ptr<RegistryKey> key = Open(u"Software\\OrvoSimTest");
        return key && key->SetValue(u"Blob", kRegBinary, after.data(), 100) == kErrorSuccess;
    });
    ASSERT_EQ(write.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(write.get());
    EXPECT_EQ(sim::registry::GetValue(u"Software\\OrvoSimTest", u"Blob")->data, after);
}

// ---- damaged value files

// The layout of a value file on disk: a 64-byte header (magic, slot capacity,
// gone mark, current slot, the process-shared lock), then two slots of a
// 16-byte header (sequence, type, size, reserved) and `capacity` data bytes.
constexpr size_t kCapacityAt = 4, kGoneAt = 8, kCurrentAt = 12, kLockAt = 16, kSlotsAt = 64;
constexpr size_t kSlotHeader = 16;

struct ValueFileBytes {
    std::string path;
    uint32_t Word(size_t at) const {
        uint32_t w = 0;
        const int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_EQ(4, ::pread(fd, &w, 4, static_cast<off_t>(at)));
        ::close(fd);
        return w;
    }
    void Put(size_t at, const std::vector<uint8_t>& bytes) const {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)));
        ::close(fd);
    }
    void PutWord(size_t at, uint32_t w) const {
        Put(at, {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
                 static_cast<uint8_t>(w >> 24)});
    }
    // The header of the slot readers copy.
    size_t CurrentSlot() const { return kSlotsAt + Word(kCurrentAt) * (kSlotHeader + Word(kCapacityAt)); }
};

// A thread id no process has: a lock that looks held by it is given back by nobody.
uint32_t NoSuchThread() {
    for (uint32_t tid = 4000000;; ++tid)
        if (::kill(static_cast<pid_t>(tid), 0) != 0 && errno == ESRCH) return tid;
}

enum class Outcome { OldValue, Error };

struct DamageCase {
    const char* what;
    void (*damage)(const ValueFileBytes& file);
    Outcome read;  // what a reader gets
    bool written;  // a write puts a good file in its place
    // Whether a process that mapped the file before the damage sees it too
    // (the words it finds the slots by are checked at every read; a file cut
    // short or moved aside under a mapping is another matter).
    bool throughAMapping = true;
};

const DamageCase kDamage[] = {
    {"odd_sequence_in_the_current_slot",
     [](const ValueFileBytes& f) { f.PutWord(f.CurrentSlot(), f.Word(f.CurrentSlot()) | 1u); }, Outcome::Error, true},
    {"size_over_the_capacity", [](const ValueFileBytes& f) { f.PutWord(f.CurrentSlot() + 8, f.Word(kCapacityAt) + 4); },
     Outcome::Error, true},
    {"marked_gone_and_left_in_place", [](const ValueFileBytes& f) { f.PutWord(kGoneAt, 1); }, Outcome::OldValue, true},
    {"capacity_not_a_multiple_of_4",
     [](const ValueFileBytes& f) {
         f.PutWord(kCapacityAt, 257);
         ASSERT_EQ(0, ::truncate(f.path.c_str(), kSlotsAt + 2 * (kSlotHeader + 257)));
     },
     Outcome::Error, true},
    {"capacity_beyond_any_value", [](const ValueFileBytes& f) { f.PutWord(kCapacityAt, 0xFFFFFFF0u); }, Outcome::Error,
     true},
    {"current_slot_word_above_1", [](const ValueFileBytes& f) { f.PutWord(kCurrentAt, 2); }, Outcome::Error, true},
    {"current_slot_word_far_outside", [](const ValueFileBytes& f) { f.PutWord(kCurrentAt, 0x7FFFFFFFu); },
     Outcome::Error, true},
    {"lock_bytes_damaged", [](const ValueFileBytes& f) { f.Put(kLockAt, std::vector<uint8_t>(40, 0xFF)); },
     Outcome::OldValue, true},
    {"lock_held_by_no_living_thread", [](const ValueFileBytes& f) { f.PutWord(kLockAt, NoSuchThread()); },
     Outcome::OldValue, true},
    {"two_bytes_long", [](const ValueFileBytes& f) { ASSERT_EQ(0, ::truncate(f.path.c_str(), 2)); }, Outcome::Error,
     true, false},
    {"shorter_than_its_slots", [](const ValueFileBytes& f) { ASSERT_EQ(0, ::truncate(f.path.c_str(), 100)); },
     Outcome::Error, true, false},
    {"a_folder",
     [](const ValueFileBytes& f) {
         std::filesystem::remove(f.path);
         std::filesystem::create_directories(f.path + "/kept");
     },
     Outcome::Error, false, false},
};

class DamagedValue : public Registry, public ::testing::WithParamInterface<DamageCase> {
protected:
    static constexpr const char16_t* kDamagedKey = u"Software\\OrvoSimTest";
    ValueFileBytes File() const { return {sim::StateDir() + "/registry/HKLM/software/orvosimtest/=blob"}; }

    // Runs the call on a thread of its own and waits for it generously: a
    // call that never returns is a failure here, not a test run that hangs.
    static std::optional<long> Bounded(std::function<long()> call) {
        auto result = std::make_shared<std::promise<long>>();
        std::future<long> done = result->get_future();
        std::thread([call = std::move(call), result] { result->set_value(call()); }).detach();
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
        return done.get();
    }
    static long Read(std::vector<uint8_t>& out) {
        std::unique_ptr<RegistryKey> key;
        if (Sys().RegOpenKey(kDamagedKey, kKeyAllAccess64, key) != kErrorSuccess) return -1;
        out.assign(4096, 0);
        uint32_t size = static_cast<uint32_t>(out.size());
        const long r = key->GetValue(u"Blob", kRrfRtRegBinary, nullptr, out.data(), size);
        out.resize(r == kErrorSuccess ? size : 0);
        return r;
    }
    static long Write(const std::vector<uint8_t>& value) {
        std::unique_ptr<RegistryKey> key;
        if (Sys().RegOpenKey(kDamagedKey, kKeyAllAccess64, key) != kErrorSuccess) return -1;
        return key->SetValue(u"Blob", kRegBinary, value.data(), static_cast<uint32_t>(value.size()));
    }
};

INSTANTIATE_TEST_SUITE_P(Files, DamagedValue, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.what); });

// A damaged value file is answered in bounded time with a clear error (that
// names the file) or the old value, is never written outside its slots, and a
// write that can replace it does; another process does the same.
TEST_P(DamagedValue, IsAnsweredInBoundedTimeAndAWriteReplacesIt) {
    const DamageCase& c = GetParam();
    const std::vector<uint8_t> old(180, 0xA5), fresh(100, 0x5A);
    test::ChildProcess writer(test::HelperPath("sim_peer"), {"write", "1"});  // 180 bytes of 0xA5
    ASSERT_TRUE(writer.Started());
    ASSERT_EQ(writer.WaitExit(), 0);
    std::vector<uint8_t> read;
    if (c.throughAMapping) {
        ASSERT_EQ(kErrorSuccess, Read(read)) << "a mapping of the good file in this process";
        ASSERT_EQ(old, read);
    }
    const ValueFileBytes file = File();
    // Bytes after the slots that nothing may write: a slot found through a
    // damaged word would lie there.
    const size_t slotsEnd = kSlotsAt + 2 * (kSlotHeader + file.Word(kCapacityAt));
    ASSERT_EQ(slotsEnd, std::filesystem::file_size(file.path));
    file.Put(slotsEnd, std::vector<uint8_t>(8192, 0xEE));
    c.damage(file);
    // Held open: whatever happens to its name, the damaged file keeps those bytes.
    const int damagedFd = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK);

    testing::internal::CaptureStderr();
    std::optional<long> result = Bounded([&] { return Read(read); });
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << "a read of the damaged value never returned";
    if (c.read == Outcome::OldValue) {
        EXPECT_EQ(kErrorSuccess, *result);
        EXPECT_EQ(old, read);
    } else {
        EXPECT_NE(kErrorSuccess, *result);
        EXPECT_NE(std::string::npos, said.find(file.path)) << "the error names the value file: " << said;
    }

    test::ChildProcess peer(test::HelperPath("sim_peer"), {"read"});
    ASSERT_TRUE(peer.Started());
    const std::optional<std::string> peerRead = peer.ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(peerRead) << "a read in another process never returned";
    EXPECT_EQ(c.read == Outcome::OldValue ? "180 bytes of a5" : "error", *peerRead);
    EXPECT_EQ(peer.WaitExit(std::chrono::seconds(30)), 0);

    result = Bounded([&] { return Write(fresh); });
    ASSERT_TRUE(result) << "a write of the damaged value never returned";
    if (c.written) {
        EXPECT_EQ(kErrorSuccess, *result);
        result = Bounded([&] { return Read(read); });
        ASSERT_TRUE(result);
        EXPECT_EQ(kErrorSuccess, *result);
        EXPECT_EQ(fresh, read);
    } else {
        EXPECT_NE(kErrorSuccess, *result);
        EXPECT_TRUE(std::filesystem::is_directory(file.path + "/kept")) << "nothing in the value's place is removed";
    }
    if (damagedFd >= 0) {
        std::vector<uint8_t> after(8192);
        const ssize_t n = ::pread(damagedFd, after.data(), after.size(), static_cast<off_t>(slotsEnd));
        after.resize(n > 0 ? static_cast<size_t>(n) : 0);
        EXPECT_EQ(std::vector<uint8_t>(after.size(), 0xEE), after) << "a write outside the slots";
        ::close(damagedFd);
    }
    EXPECT_TRUE(LeftoversIn(std::filesystem::path(file.path).parent_path().string()).empty());
}

// A link in a value's place is never followed: what it names stays as it was,
// and a write puts a value file in the link's place.
TEST_F(Registry, ALinkInAValuesPlaceIsNeverFollowed) {
    sim::registry::SetBinary(u"Software\\OrvoSimTest", u"Blob", std::vector<uint8_t>(8, 1));
    const std::string value = sim::StateDir() + "/registry/HKLM/software/orvosimtest/=blob";
    const std::string victim = sandbox.Dir() + "/victim";
    std::ofstream(victim) << "the user's own file";
    std::filesystem::remove(value);
    std::filesystem::create_symlink(victim, value);
    std::unique_ptr<RegistryKey> key = Open(u"Software\\OrvoSimTest");
    ASSERT_TRUE(key);
    uint8_t buffer[64];
    uint32_t size = sizeof buffer;
    testing::internal::CaptureStderr();
    EXPECT_NE(kErrorSuccess, key->GetValue(u"Blob", kRrfRtRegBinary, nullptr, buffer, size));
    testing::internal::GetCapturedStderr();
    const std::vector<uint8_t> fresh(20, 7);
    EXPECT_EQ(kErrorSuccess, key->SetValue(u"Blob", kRegBinary, fresh.data(), 20));
    EXPECT_EQ(fresh, sim::registry::GetValue(u"Software\\OrvoSimTest", u"Blob")->data);
    std::ifstream in(victim);
    EXPECT_EQ("the user's own file", std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(value)));
}

// A value that outgrows its slots moves to a larger file; a process that has
// the old one mapped finds the new value at once.
TEST_F(Registry, AValueThatOutgrowsItsSlotsReachesAnotherProcessAtOnce) {
    const std::vector<uint8_t> small(100, 0x11);
    sim::registry::SetBinary(u"Software\\OrvoSimTest", u"Blob", small);
    test::ChildProcess peer(test::HelperPath("sim_peer"), {"grow-after-read"});
    ASSERT_TRUE(peer.Started());
    ASSERT_EQ(peer.ReadLine(), "100 bytes of 11");
    ASSERT_EQ(peer.ReadLine(), "ready");
    const std::vector<uint8_t> large(3000, 0x22);
    sim::registry::SetBinary(u"Software\\OrvoSimTest", u"Blob", large);
    EXPECT_EQ(peer.ReadLine(), "3000 bytes of 22");
    EXPECT_EQ(peer.WaitExit(), 0);
}

// Temporary files that a writer which died left in a key's folder go when a
// process opens the key; those of a process that runs stay.
TEST_F(Registry, TemporaryFilesOfDeadWritersAreRemoved) {
    const std::string folder = sim::StateDir() + "/registry/HKLM/software/orvostale";
    std::filesystem::create_directories(folder);
    test::ChildProcess gone(test::HelperPath("sim_peer"), {"pulse"});
    ASSERT_TRUE(gone.Started());
    const pid_t deadPid = gone.Pid();
    ASSERT_EQ(gone.WaitExit(), 0);
    const std::string dead = "~" + std::to_string(deadPid) + ".3.tmp";
    const std::string alive = "~" + std::to_string(::getpid()) + ".999.tmp";
    for (const std::string& name : {dead, alive, std::string("~notes.tmp")}) std::ofstream(folder + "/" + name) << "x";
    std::unique_ptr<RegistryKey> key = Open(u"Software\\OrvoStale");
    ASSERT_TRUE(key);
    EXPECT_EQ((std::vector<std::string>{"~" + std::to_string(::getpid()) + ".999.tmp", "~notes.tmp"}),
              LeftoversIn(folder));
}

}  // namespace
}  // namespace orvo
