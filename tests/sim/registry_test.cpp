// The simulated registry: the RegGetValue contract the library relies on, key
// paths that must stay inside the registry, and value writes that another
// process never sees half done.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "platform/platform.h"
#include "support/child_process.h"
#include "support/sim_sandbox.h"

namespace orvo {
namespace {

using namespace platform;

constexpr const char16_t* kKey = u"Software\\Orvolan\\{0.0.0.00000000}.{abc}";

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

}  // namespace
}  // namespace orvo
