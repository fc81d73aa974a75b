// A second real process for cross-process tests: one of the helper programs
// in tests/helpers, with its standard output read line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvo::test {

// The path of tests/helpers/<name>.cpp once built.
std::string HelperPath(const std::string& name);

class ChildProcess {
public:
    // Starts the program with the arguments; it inherits the environment
    // (ORVO_SIM_DIR and ProgramData included), so it shares this test's machine.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();  // kills the process if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The next line of its output without the line break; nothing after the
    // time-out or at the end of its output.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Its exit status (the code, or 128 + signal); nothing after the time-out.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void Kill();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

}  // namespace orvo::test
