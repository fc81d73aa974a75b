/*
 * Starts child programs with their standard output and error on pipes, and gathers what they write
 * and how they end. Spawn serves two ways of use: Run drains both pipes until they close or one
 * deadline passes, then reaps the child, while a Running object reads on demand and buffers what
 * follows the line it hands out. Once Running has reaped its child, the stored status answers
 * later waits and stops further signals.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orvo::test {

namespace {

using Clock = std::chrono::steady_clock;

// A negative time-out makes poll wait for ever, so a deadline already passed gives 0, which still
// lets poll report data that is ready.
int Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A child that exits with 3 gives 3; one ended by SIGKILL, signal 9, gives 137.
int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int out[2], int err[2]) {
    // Close-on-exec keeps the original descriptors out of children; dup2 clears the flag on the
    // copies at 1 and 2.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // argv points into these strings, so the vector must be complete before the first pointer is
    // taken.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    // The parent's write ends must go too, or its reads would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    return pid;
}

}  // namespace

std::string OrvoctlPath() {
#ifdef ORVOCTL_PATH
    return ORVOCTL_PATH;
#else
    return {};
#endif
}

std::string ExamplePath() {
#ifdef ORVO_EXAMPLE_PATH
    return ORVO_EXAMPLE_PATH;
#else
    return {};
#endif
}

Finished Run(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    Finished f;
    int out[2], err[2];
    const pid_t pid = Spawn(program, args, out, err);
    if (pid <= 0) return f;
    const auto deadline = Clock::now() + timeout;
    // Both pipes are watched together: a child blocked on a full error pipe would never finish its
    // output.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&f.out, &f.err};
    int open = 2;
    while (open > 0) {
        const int r = ::poll(fds, 2, Remaining(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    // A pipe still open here means a time-out or a poll error, so the child is killed before the
    // wait.
    if (open > 0) ::kill(pid, SIGKILL);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    f.status = open > 0 ? -1 : StatusOf(raw);
    return f;
}

Finished Orvoctl(const std::vector<std::string>& args) { return Run(OrvoctlPath(), args); }

Running::Running(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    pid_ = Spawn(program, args, out, err);
    fds_[0] = out[0];
    fds_[1] = err[0];
}

Running::~Running() {
    // After the child is reaped its pid may belong to another process, so a known status rules out
    // the kill.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        WaitExit(std::chrono::seconds(10));
    }
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

std::optional<std::string> Running::OutLine(std::chrono::milliseconds timeout) { return Line(0, timeout); }
std::optional<std::string> Running::ErrLine(std::chrono::milliseconds timeout) { return Line(1, timeout); }

// A read of "a\nb\nc" gives "a" now and "b" on the next call without polling; "c" waits in the
// buffer for its newline. No value means a time-out, an error or the end of the stream.
std::optional<std::string> Running::Line(int which, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::string& b = buffered_[which];
        if (const size_t nl = b.find('\n'); nl != std::string::npos) {
            std::string line = b.substr(0, nl);
            b.erase(0, nl + 1);
            return line;
        }
        if (eof_[which] || fds_[which] < 0) return std::nullopt;
        pollfd p{fds_[which], POLLIN, 0};
        const int r = ::poll(&p, 1, Remaining(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(fds_[which], buffer, sizeof buffer);
        if (n > 0)
            b.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            eof_[which] = true;
    }
}

void Running::Signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> Running::WaitExit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = StatusOf(raw);
            return status_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        // Checked after waitpid, so even a time-out of zero gets one try.
        if (Clock::now() >= deadline) return std::nullopt;
        // waitpid has no time-out of its own: poll its result in short steps.
        ::poll(nullptr, 0, 5);
    }
}

}  // namespace orvo::test
