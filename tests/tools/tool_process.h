// orvoctl and the examples as real processes: run one to its end and keep
// its output, or start one (a watch) and read its lines as they come.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvo::test {

// The programs under test; empty when this build has no tools.
std::string OrvoctlPath();
std::string ExamplePath();

struct Finished {
    int status = -1;  // the exit code, or 128 + signal, or -1 after the time-out
    std::string out;
    std::string err;
};

// Runs the program with the arguments in this process's environment (so on
// its ORVO_SIM_DIR) and waits for its end.
Finished Run(const std::string& program, const std::vector<std::string>& args,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));
Finished Orvoctl(const std::vector<std::string>& args);

// A program that keeps running: its standard output and error read line by line.
class Running {
public:
    Running(const std::string& program, const std::vector<std::string>& args);
    ~Running();  // kills it if it still runs
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool Started() const { return pid_ > 0; }
    std::optional<std::string> OutLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::optional<std::string> ErrLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void Signal(int sig);
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::optional<std::string> Line(int which, std::chrono::milliseconds timeout);
    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    std::string buffered_[2];
    bool eof_[2] = {false, false};
    std::optional<int> status_;
};

}  // namespace orvo::test
