// The fixture of the tests that run orvoctl as real processes: every test on
// a fresh shared machine in its own state directory (the embedded default
// machine and its generated presets), with readers for JSON answers and for
// a watching process's notifications.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/sim_sandbox.h"
#include "tool_process.h"

namespace orvo::test {

class OrvoctlTest : public ::testing::Test {
protected:
    using Json = nlohmann::json;

    void SetUp() override {
        if (OrvoctlPath().empty()) GTEST_SKIP() << "this build has no tools";
        ::setenv("ORVO_SIM_MACHINE", "default", 1);
        sandbox.SetProgramData(nullptr);
    }

    static Json JsonOf(const Finished& f) {
        EXPECT_EQ(0, f.status) << f.err;
        Json j = Json::parse(f.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << f.out;
        return j;
    }

    // A watch (--json, a minute at most, and `extra`) that has registered for notifications.
    std::unique_ptr<Running> StartWatch(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"watch", "--json", "--timeout", "60"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto w = std::make_unique<Running>(OrvoctlPath(), args);
        EXPECT_TRUE(w->Started());
        const auto ready = w->ErrLine(std::chrono::seconds(20));
        EXPECT_TRUE(ready && ready->rfind("watching", 0) == 0) << ready.value_or("(nothing)");
        return w;
    }

    // The next notification with this code, skipping others.
    static std::optional<Json> NextWithCode(Running& w, int code) {
        for (int i = 0; i < 50; ++i) {
            const auto line = w.OutLine(std::chrono::seconds(10));
            if (!line) return std::nullopt;
            Json j = Json::parse(*line, nullptr, false);
            if (j.is_discarded()) ADD_FAILURE() << "not JSON: " << *line;
            if (j.value("code", -1) == code) return j;
        }
        return std::nullopt;
    }

    SimSandbox sandbox;
};

}  // namespace orvo::test
