// The panel server's own rules, without a server: which Host and Origin it
// answers, what a change request's body may hold, and the event ring every
// page follows.
#include "panel_core.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orvoctl::panel {
namespace {

constexpr int kPort = 8164;

struct HostCase {
    const char* host;
    bool allowed;
};

TEST(AccessPolicy, LoopbackServerAnswersOnlyItsOwnNamesAndPort) {
    const AccessPolicy policy("127.0.0.1", kPort);
    const HostCase cases[] = {
        {"127.0.0.1:8164", true},
        {"localhost:8164", true},
        {"LocalHost:8164", true},
        {"[::1]:8164", true},
        {"127.0.0.1", false},  // port 80 is not ours
        {"127.0.0.1:8165", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:+8164", false},
        {"127.0.0.1:8164:8164", false},
        {"", false},
        // DNS rebinding: a name of the attacker's own that resolves here.
        {"evil.example:8164", false},
        {"localhost.evil.example:8164", false},
        {"127.0.0.1.evil.example:8164", false},
        {"127.0.0.1:8164.evil.example", false},
        // Other addresses of the machine are not this server's names.
        {"192.168.1.20:8164", false},
        {"[fe80::1]:8164", false},
        {"[::1]", false},
    };
    for (const HostCase& c : cases) EXPECT_EQ(policy.HostAllowed(c.host), c.allowed) << "Host: " << c.host;
}

TEST(AccessPolicy, ServerBeyondLoopbackAlsoAnswersAddressesButNoOtherName) {
    const AccessPolicy policy("0.0.0.0", kPort);
    const HostCase cases[] = {
        {"192.168.1.20:8164", true},   {"[fe80::1]:8164", true},     {"localhost:8164", true},
        {"0.0.0.0:8164", true},        {"evil.example:8164", false}, {"192.168.1.20:9000", false},
        {"192.168.1.256:8164", false}, {"[fe80::1::2]:8164", false}, {"host-1:8164", false},
    };
    for (const HostCase& c : cases) EXPECT_EQ(policy.HostAllowed(c.host), c.allowed) << "Host: " << c.host;
    EXPECT_EQ(policy.UrlHost(), "127.0.0.1");
    EXPECT_FALSE(policy.Loopback());
}

TEST(AccessPolicy, OriginsOfOtherSitesAreRefused) {
    const AccessPolicy policy("127.0.0.1", kPort);
    const struct {
        std::optional<std::string> origin;
        bool allowed;
    } cases[] = {
        {std::nullopt, true},  // a program, not a page
        {"http://127.0.0.1:8164", true},
        {"http://localhost:8164", true},
        {"HTTP://LOCALHOST:8164", true},
        {"null", false},  // sandboxed frames, local files
        {"", false},
        {"https://127.0.0.1:8164", false},
        {"http://127.0.0.1:8165", false},  // another server on this machine
        {"http://127.0.0.1:8164/", false},
        {"http://evil.example", false},
        {"http://evil.example:8164", false},
        {"http://127.0.0.1:8164@evil.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(policy.OriginAllowed(c.origin), c.allowed) << "Origin: " << (c.origin ? *c.origin : "(none)");
}

TEST(AccessPolicy, UrlHostBracketsIpv6) {
    EXPECT_EQ(AccessPolicy("::1", kPort).UrlHost(), "[::1]");
    EXPECT_EQ(AccessPolicy("127.0.0.1", kPort).UrlHost(), "127.0.0.1");
    EXPECT_TRUE(AccessPolicy("::1", kPort).HostAllowed("[::1]:8164"));
    EXPECT_TRUE(AccessPolicy("127.0.0.2", kPort).Loopback());
}

TEST(IpLiterals, TellAddressesFromNames) {
    const struct {
        const char* text;
        bool v4, v6;
    } cases[] = {
        {"127.0.0.1", true, false},
        {"0.0.0.0", true, false},
        {"255.255.255.255", true, false},
        {"256.1.1.1", false, false},
        {"1.2.3", false, false},
        {"1.2.3.4.5", false, false},
        {"1..2.3", false, false},
        {"01234.1.1.1", false, false},
        {"localhost", false, false},
        {"::1", false, true},
        {"::", false, true},
        {"fe80::1", false, true},
        {"1:2:3:4:5:6:7:8", false, true},
        {"1:2:3:4:5:6:7:8:9", false, false},
        {"1::2::3", false, false},
        {"::ffff:127.0.0.1", false, true},
        {"12345::1", false, false},
        {":1", false, false},
        {"g::1", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsIpv4Literal(c.text), c.v4) << c.text;
        EXPECT_EQ(IsIpv6Literal(c.text), c.v6) << c.text;
    }
}

TEST(Tokens, AreLongRandomHexAndCompareExactly) {
    const std::string a = NewToken(), b = NewToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
    EXPECT_TRUE(TokenMatches(a, a));
    EXPECT_FALSE(TokenMatches(b, a));
    EXPECT_FALSE(TokenMatches(a.substr(0, 31), a));
    EXPECT_FALSE(TokenMatches(a + "0", a));
    EXPECT_FALSE(TokenMatches("", ""));  // a server without a token answers no one
}

TEST(ParseBody, TakesOnlyWhatTheRequestNames) {
    const std::initializer_list<Field> volume = {{"volume", Field::kInteger, 0, 32767},
                                                 {"channel", Field::kInteger, 0, 7, false}};
    const struct {
        const char* body;
        const char* error;  // a part of the error, or nullptr for a body that is taken
    } cases[] = {
        {R"({"volume": 100})", nullptr},
        {R"({"volume": 0, "channel": 7})", nullptr},
        {R"({"volume": 32767})", nullptr},
        {R"({"volume": 32768})", "0..32767"},
        {R"({"volume": -1})", "0..32767"},
        {R"({"volume": 18446744073709551615})", "0..32767"},
        {R"({"volume": 1e3})", "whole number"},
        {R"({"volume": 10.5})", "whole number"},
        {R"({"volume": "10"})", "whole number"},
        {R"({"volume": true})", "whole number"},
        {R"({"volume": null})", "whole number"},
        {R"({"volume": 5, "channel": 8})", "0..7"},
        {R"({"channel": 1})", "\"volume\" is missing"},
        {R"({"volume": 5, "volme": 5})", "unknown member \"volme\""},
        {R"([5])", "JSON object"},
        {R"(5)", "JSON object"},
        {R"({"volume": 5)", "not JSON"},
        {"", "\"volume\" is missing"},
        {"\xff\xfe", "not JSON"},
    };
    for (const auto& c : cases) {
        const Body b = ParseBody(c.body, volume);
        if (!c.error) {
            EXPECT_FALSE(b.error) << c.body << ": " << *b.error;
        } else {
            ASSERT_TRUE(b.error) << c.body;
            EXPECT_NE(b.error->find(c.error), std::string::npos) << c.body << ": " << *b.error;
        }
    }
    const Body taken = ParseBody(R"({"channel": 3, "volume": 2000})", volume);
    EXPECT_EQ(taken.Get("volume"), 2000);
    EXPECT_EQ(taken.Get("channel"), 3);
    EXPECT_FALSE(ParseBody(R"({"volume": 1})", volume).Has("channel"));
}

TEST(ParseBody, BooleansAreTrueOrFalseOnly) {
    const std::initializer_list<Field> mute = {{"mute", Field::kBoolean}};
    EXPECT_EQ(ParseBody(R"({"mute": true})", mute).Get("mute"), 1);
    EXPECT_EQ(ParseBody(R"({"mute": false})", mute).Get("mute"), 0);
    for (const char* bad : {R"({"mute": 1})", R"({"mute": "on"})", R"({"mute": null})"})
        EXPECT_TRUE(ParseBody(bad, mute).error) << bad;
    EXPECT_FALSE(ParseBody("{}", {}).error);
    EXPECT_TRUE(ParseBody(R"({"x": 1})", {}).error);
}

TEST(ParseIndex, IsDigitsOnly) {
    EXPECT_EQ(ParseIndex("0"), 0u);
    EXPECT_EQ(ParseIndex("15"), 15u);
    EXPECT_EQ(ParseIndex("999999999"), 999999999u);
    for (const char* bad : {"", "-1", "+1", "1a", " 1", "0x1", "1234567890"}) EXPECT_FALSE(ParseIndex(bad)) << bad;
}

TEST(EventHub, HandsOutWhatCameAfterAPageLastEvent) {
    EventHub hub(8);
    EXPECT_EQ(hub.Publish("notify", {{"code", 19}}), 1u);
    EXPECT_EQ(hub.Publish("change", {{"scope", "effects"}}), 2u);
    const EventHub::Batch all = hub.Wait(0, std::chrono::milliseconds(0));
    ASSERT_EQ(all.events.size(), 2u);
    EXPECT_EQ(all.events[0].data, R"({"seq":1,"code":19})");
    EXPECT_EQ(all.events[1].type, "change");
    const EventHub::Batch rest = hub.Wait(1, std::chrono::milliseconds(0));
    ASSERT_EQ(rest.events.size(), 1u);
    EXPECT_EQ(rest.events[0].seq, 2u);
    EXPECT_TRUE(hub.Wait(2, std::chrono::milliseconds(0)).events.empty());
    // A "seq" of the caller's is replaced by the hub's number.
    hub.Publish("notify", {{"seq", 99}, {"code", 1}});
    EXPECT_EQ(hub.Wait(2, std::chrono::milliseconds(0)).events.at(0).data, R"({"seq":3,"code":1})");
}

TEST(EventHub, PageTooFarBehindIsToldToReadEverythingAgain) {
    EventHub hub(4);
    for (int i = 0; i < 10; ++i) hub.Publish("notify", {{"code", i}});
    const EventHub::Batch behind = hub.Wait(2, std::chrono::milliseconds(0));
    EXPECT_TRUE(behind.lost);
    EXPECT_TRUE(behind.events.empty());
    const EventHub::Batch justInRing = hub.Wait(6, std::chrono::milliseconds(0));
    EXPECT_FALSE(justInRing.lost);
    ASSERT_EQ(justInRing.events.size(), 4u);
    EXPECT_EQ(justInRing.events.front().seq, 7u);
}

TEST(EventHub, WaitingStreamWakesForAnEventAndForTheEnd) {
    EventHub hub;
    auto waiter = std::async(std::launch::async, [&] { return hub.Wait(0, std::chrono::seconds(30)); });
    hub.Publish("notify", {{"code", 27}});
    const EventHub::Batch got = waiter.get();
    ASSERT_EQ(got.events.size(), 1u);
    EXPECT_FALSE(got.stopped);

    auto stopping = std::async(std::launch::async, [&] { return hub.Wait(1, std::chrono::seconds(30)); });
    hub.Stop();
    EXPECT_TRUE(stopping.get().stopped);
    EXPECT_FALSE(hub.Join());  // no new stream once stopping
}

TEST(EventHub, StreamSlotsAreBounded) {
    EventHub hub(16, 2);
    EXPECT_TRUE(hub.Join());
    EXPECT_TRUE(hub.Join());
    EXPECT_FALSE(hub.Join());
    EXPECT_EQ(hub.Streams(), 2u);
    hub.Leave();
    EXPECT_TRUE(hub.Join());
}

}  // namespace
}  // namespace orvoctl::panel
