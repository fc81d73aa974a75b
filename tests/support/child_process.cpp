/*
 * Starts a helper program with its standard output on a pipe, hands that output out line by line,
 * and collects the exit status within a time limit. The constructor leaves a process id and the
 * pipe's read end; reading and waiting work on these independently. The exit status is stored once
 * the process is reaped, and from then on the id is neither signalled nor waited for again.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orvo::test {

namespace {

// Never negative, because poll takes a negative time-out as "wait for ever". Zero still lets it
// report what is ready.
int Remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// An exit with code 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

std::string HelperPath(const std::string& name) {
#ifdef ORVO_HELPER_DIR
    return std::string(ORVO_HELPER_DIR) + "/orvo_helper_" + name;
#else
    return "orvo_helper_" + name;
#endif
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    int fds[2];
    // Both ends close in the child on exec; the copy that dup2 makes as standard output does not
    // carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Filled completely before any pointer is taken, since growing the vector could move the
    // strings.
    std::vector<std::string> argv_storage{program};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed by now; while it was open, reading could never reach the
    // end of the output.
    out_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        Kill();
        WaitExit(std::chrono::seconds(10));
    }
    if (out_ >= 0) ::close(out_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read may bring several lines, so the buffer is served before the pipe is polled.
        if (const size_t nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        const int r = ::poll(&p, 1, Remaining(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char chunk[256];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) return status_;
    // A pidfd becomes readable when the process ends, so the wait needs no polling loop.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int r;
        while ((r = ::poll(&p, 1, Remaining(deadline))) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        // A time-out stores no status, so the wait can be repeated.
        if (r <= 0) return std::nullopt;
    }
    int raw = 0;
    if (::waitpid(pid_, &raw, 0) == pid_) status_ = StatusOf(raw);
    return status_;
}

void ChildProcess::Kill() {
    // After the process is reaped its id may belong to another one, so no signal is sent then.
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

}  // namespace orvo::test
