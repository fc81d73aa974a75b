// The machine's state folder: which folder it is, when it is refused (another
// user could reach it), and that nothing in it is followed through a link or
// removed unless it is one of the library's own stale sockets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/sim_sandbox.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// Sets (or with nullptr removes) environment variables for the lifetime of the object.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* was = std::getenv(name);
            saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Every path below `dir`, with what it is, for showing that nothing changed.
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::file_status st = fs::symlink_status(it->path());
        std::string what = fs::is_symlink(st)     ? "link to " + fs::read_symlink(it->path()).string()
                           : fs::is_directory(st) ? "folder"
                           : fs::is_socket(st)    ? "socket"
                                                  : "file";
        if (fs::is_regular_file(st)) {
            std::ifstream in(it->path(), std::ios::binary);
            what += ": " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        out[fs::relative(it->path(), dir).string()] = what;
    }
    return out;
}

bool Root() { return ::geteuid() == 0; }

// Another user's uid, for folders "another user" made (the tests run as root in CI).
constexpr uid_t kSomeoneElse = 65534;

class StateFolder : public test::SimTest {
protected:
    // A folder of the sandbox with the given mode, made by this user or (as root) another.
    std::string Folder(const std::string& name, mode_t mode, bool someoneElse = false) {
        const std::string dir = sandbox.Dir() + "/" + name;
        fs::create_directories(dir);
        EXPECT_EQ(0, ::chmod(dir.c_str(), mode));
        if (someoneElse) {
            EXPECT_EQ(0, ::chown(dir.c_str(), kSomeoneElse, kSomeoneElse));
        }
        return dir;
    }
    // The victim's own files, outside any state folder.
    std::string Victim() {
        const std::string dir = sandbox.Dir() + "/victim";
        fs::create_directories(dir + "/sub");
        std::ofstream(dir + "/thesis.txt") << "months of work";
        std::ofstream(dir + "/sub/notes.txt") << "more work";
        return dir;
    }
};

struct RefusedCase {
    const char* what;
    mode_t mode;
    bool someoneElse;
    const char* reason;  // part of what standard error says
};

class RefusedStateFolder : public StateFolder, public ::testing::WithParamInterface<RefusedCase> {};

INSTANTIATE_TEST_SUITE_P(Folders, RefusedStateFolder,
                         ::testing::Values(RefusedCase{"writable_by_others", 0777, false, "can be written"},
                                           RefusedCase{"writable_by_the_group", 0770, false, "can be written"},
                                           RefusedCase{"another_users", 0700, true, "belongs to uid 65534"},
                                           RefusedCase{"another_users_open_to_all", 0777, true, "belongs to uid"}),
                         [](const auto& info) { return std::string(info.param.what); });

// A state folder another user owns or can write holds no machine of this
// user: the library does not come up, and nothing is written into the folder.
TEST_P(RefusedStateFolder, IsRefusedAndLeftAsItWas) {
    const RefusedCase& c = GetParam();
    if (c.someoneElse && !Root()) GTEST_SKIP() << "making a folder of another user needs root";
    const std::string dir = Folder("state-" + std::string(c.what), c.mode, c.someoneElse);
    const Environment env{{"ORVO_SIM_DIR", dir.c_str()}, {"ORVO_SIM_MACHINE", "default"}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    std::unique_ptr<RegistryKey> key;
    EXPECT_NE(kErrorSuccess, Sys().RegCreateKey(u"Software\\Orvolan", kKeyAllAccess64, key));
    EXPECT_FALSE(Sys().CreateCommitEvent());
    EXPECT_TRUE(sim::StateDir().empty());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, said.find(dir)) << said;
    EXPECT_NE(std::string::npos, said.find(c.reason)) << said;
    EXPECT_TRUE(Tree(dir).empty()) << "something was written into the refused folder";
}

TEST_F(StateFolder, AFileInThePlaceOfTheFolderIsRefused) {
    const std::string path = sandbox.Dir() + "/not-a-folder";
    std::ofstream(path) << "kept";
    const Environment env{{"ORVO_SIM_DIR", path.c_str()}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("is not a folder"));
    std::ifstream in(path);
    EXPECT_EQ("kept", std::string(std::istreambuf_iterator<char>(in), {}));
}

// Without ORVO_SIM_DIR the folder is "orvocomm-sim-<uid>" in the user's runtime
// folder when there is one, else in the temp folder; it is made 0700, and so
// is every folder the machine makes in it.
TEST_F(StateFolder, TheDefaultFolderIsTheUsersAloneInTheRuntimeFolderFirst) {
    const std::string runtime = Folder("run-user", 0700);
    const std::string tmp = Folder("tmp", 01777);
    const std::string name = "orvocomm-sim-" + std::to_string(::getuid());
    struct Case {
        const char* what;
        const char* runtimeDir;
        std::string expected;
    } cases[] = {{"with XDG_RUNTIME_DIR", runtime.c_str(), runtime + "/" + name},
                 {"without it", nullptr, tmp + "/" + name}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Environment env{{"ORVO_SIM_DIR", nullptr}, {"XDG_RUNTIME_DIR", c.runtimeDir}, {"TMPDIR", tmp.c_str()}};
        EXPECT_EQ(c.expected, sim::StateDir());
        struct stat st;
        ASSERT_EQ(0, ::lstat(c.expected.c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0700u, st.st_mode & 07777);
        EXPECT_EQ(::geteuid(), st.st_uid);
        sim::registry::SetDword(u"Software\\Orvolan\\Key", u"Value", 1);
        EXPECT_TRUE(Sys().CreateCommitEvent());
        for (const char* sub : {"registry", "registry/HKLM/software/orvolan/key", "events", "events/ORVOEvent"}) {
            ASSERT_EQ(0, ::lstat((c.expected + "/" + sub).c_str(), &st)) << sub;
            EXPECT_EQ(0700u, st.st_mode & 07777) << sub;
        }
    }
}

struct DefaultRefusal {
    const char* what;
    const char* reason;
};

class RefusedDefaultFolder : public StateFolder, public ::testing::WithParamInterface<DefaultRefusal> {};

INSTANTIATE_TEST_SUITE_P(Folders, RefusedDefaultFolder,
                         ::testing::Values(DefaultRefusal{"a_link_to_a_folder_of_the_user", "is a link"},
                                           DefaultRefusal{"in_a_temp_folder_that_is_not_sticky", "not sticky"}),
                         [](const auto& info) { return std::string(info.param.what); });

// The default folder lies in a folder every user can write: a link in its
// place (which another user could plant), or a temp folder in which another
// user could rename it away, is refused.
TEST_P(RefusedDefaultFolder, IsRefused) {
    const DefaultRefusal& c = GetParam();
    const bool link = std::string(c.what).find("link") != std::string::npos;
    const std::string tmp = Folder("tmp", link ? 01777 : 0777);
    const std::string victim = Victim();
    const std::string folder = tmp + "/orvocomm-sim-" + std::to_string(::getuid());
    if (link) fs::create_directory_symlink(victim, folder);
    const auto before = Tree(victim);
    const Environment env{{"ORVO_SIM_DIR", nullptr}, {"XDG_RUNTIME_DIR", nullptr}, {"TMPDIR", tmp.c_str()}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    EXPECT_TRUE(sim::StateDir().empty());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, said.find(c.reason)) << said;
    EXPECT_EQ(before, Tree(victim));
}

// The attack the checks stop: another user makes the victim's default folder
// first, in the shared temp folder, with its sub-folders linked to a folder of
// the victim. Whatever the victim then does, nothing of theirs is lost and
// nothing is written through the links.
TEST_F(StateFolder, AFolderAnotherUserPreparedCostsTheVictimNothing) {
    if (!Root()) GTEST_SKIP() << "making a folder of another user needs root";
    const std::string tmp = Folder("tmp", 01777);
    const std::string victim = Victim();
    const std::string planted = tmp + "/orvocomm-sim-" + std::to_string(::getuid());
    fs::create_directories(planted + "/events");
    for (const char* link : {"machine.d", "registry", "drives", "events/ORVOEvent"})
        fs::create_directory_symlink(victim, planted + "/" + link);
    for (const std::string& dir : {planted, planted + "/events"}) {
        ASSERT_EQ(0, ::chmod(dir.c_str(), 0777));
        ASSERT_EQ(0, ::lchown(dir.c_str(), kSomeoneElse, kSomeoneElse));
    }
    const auto before = Tree(victim);
    const auto plantedBefore = Tree(planted);
    const Environment env{{"ORVO_SIM_DIR", nullptr},
                          {"XDG_RUNTIME_DIR", nullptr},
                          {"TMPDIR", tmp.c_str()},
                          {"ORVO_SIM_MACHINE", nullptr}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    EXPECT_EQ(ORVO_ERROR, orvoSetWidth(12));
    EXPECT_EQ(ORVO_ERROR, orvoSetMasterPlaybackVolume(0, 40));
    sim::PulseCommitEvent();
    sim::AnnounceMachineChange();
    sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
    EXPECT_FALSE(sim::WriteMachineFile("{}"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(before, Tree(victim));
    EXPECT_EQ(plantedBefore, Tree(planted));
}

// ---- what is removed in the socket folders

// A socket bound in `dir` under `name` and closed at once: nobody listens on it.
void StaleSocket(const std::string& dir, const std::string& name) {
    const int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir + "/" + name;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(0, ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) << path;
    ::close(s);
}

// A datagram to something that is not a listening socket is refused; the
// sender removes the entry only when it is one of the library's own sockets,
// named as the library names them, that nobody listens on any longer. A
// process that comes back with the pid of one that died keeps its socket.
TEST_F(StateFolder, OnlyTheLibrarysOwnStaleSocketsAreRemoved) {
    machine.AddPlayback(u"{0.0.0.00000000}.{spk}").SetDefault();
    sandbox.WriteReferencePresets();
    ASSERT_EQ(0u, orvoInit());
    const std::string victim = Victim();
    test::ChildProcess peer(test::HelperPath("sim_peer"), {"hold"});
    ASSERT_TRUE(peer.Started());
    ASSERT_EQ(peer.ReadLine(), "ready");
    const std::string events = sim::StateDir() + "/events/ORVOEvent";
    const std::string me = std::to_string(::getpid());
    // This process's pid with a token it never drew: a process of that pid
    // that died, whose name a live one of the same pid must not be taken for.
    StaleSocket(events, me + "-00000000deadbeef-0");
    StaleSocket(events, "4000000-7");                     // a dead process of an earlier version
    StaleSocket(events, "not-ours");                      // a socket of somebody else
    std::ofstream(events + "/" + me + "-1") << "a file";  // named like a socket of ours
    fs::create_directory_symlink(victim, events + "/" + me + "-2");
    const auto victimBefore = Tree(victim);
    auto before = Tree(events);

    sim::PulseCommitEvent();
    sim::PulseCommitEvent();  // the second one again, with the folder read afresh

    auto after = Tree(events);
    EXPECT_EQ(0u, after.count(me + "-00000000deadbeef-0"));
    EXPECT_EQ(0u, after.count("4000000-7"));
    before.erase(me + "-00000000deadbeef-0");
    before.erase("4000000-7");
    EXPECT_EQ(before, after) << "the live sockets (this process's and the peer's), the foreign socket, the file and "
                                "the link stay";
    EXPECT_EQ(victimBefore, Tree(victim));
    peer.Kill();
    orvoFree();
}

// A process leaves no socket of its own behind when it ends; one that was
// killed leaves a stale one, which the next process to start clears away.
TEST_F(StateFolder, SocketsGoWithTheirProcess) {
    // The default machine with its generated presets.
    const Environment env{{"ORVO_SIM_MACHINE", "default"}, {"ProgramData", nullptr}};
    const std::string sockets = sim::StateDir() + "/machine.d";
    const std::string events = sim::StateDir() + "/events/ORVOEvent";
    const auto count = [](const std::string& dir) {
        std::error_code ec;
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (fs::is_socket(e.symlink_status())) ++n;
        return n;
    };
    {
        test::ChildProcess ended(test::HelperPath("sim_peer"), {"start"});
        ASSERT_TRUE(ended.Started());
        ASSERT_EQ(ended.ReadLine(), "up 0");
        EXPECT_EQ(ended.WaitExit(), 0);
        EXPECT_EQ(0u, count(sockets)) << "a process that ended left its socket";
        EXPECT_EQ(0u, count(events));
    }
    // Each process that starts finds the socket of the one killed before it
    // and removes it: only the last one's is left.
    for (int i = 0; i < 3; ++i) {
        test::ChildProcess killed(test::HelperPath("sim_peer"), {"start-and-hold"});
        ASSERT_TRUE(killed.Started());
        ASSERT_EQ(killed.ReadLine(), "up 0");
        killed.Kill();
        killed.WaitExit();
        EXPECT_EQ(1u, count(sockets));
        EXPECT_EQ(1u, count(events));
    }
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(1u, count(sockets)) << "the killed processes' sockets stayed";
    EXPECT_EQ(1u, count(events));
    orvoFree();
}

}  // namespace
}  // namespace orvo
