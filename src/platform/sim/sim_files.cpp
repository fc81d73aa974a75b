// Files by Windows-style path and the machine's state directory.
//
// "C:\ProgramData\x" lives at $ORVO_SIM_DIR/drives/c/ProgramData/x; a path
// without a drive letter is taken as a POSIX path. Backslashes become slashes
// and runs of separators collapse to one, as the Windows file system treats
// "Presets\\{id}" like "Presets\{id}".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace detail {

std::string StateDirectory() {
    std::string dir;
    if (const char* env = std::getenv("ORVO_SIM_DIR"); env && *env) {
        dir = env;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvocomm-sim-" + std::to_string(::getuid());
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The names on a simulated drive are found without regard to case, as on
// Windows: each component that does not exist as written is looked up in its
// directory; from the first one that is not found the rest stays as written.
std::string ResolveCase(const std::string& root, const std::string& rest) {
    std::string current = root;
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        const std::string part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::string next = current + "/" + part;
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) {
            bool found = false;
            if (DIR* d = ::opendir(current.c_str())) {
                while (dirent* e = ::readdir(d)) {
                    if (SameIgnoringCase(e->d_name, part) && std::string_view(e->d_name) != "." &&
                        std::string_view(e->d_name) != "..") {
                        next = current + "/" + e->d_name;
                        found = true;
                        break;
                    }
                }
                ::closedir(d);
            }
            if (!found) {
                current = next;
                if (start <= rest.size()) current += "/" + rest.substr(start);
                if (current.back() == '/' && rest.back() != '/') current.pop_back();
                return current;
            }
        }
        current = next;
    }
    if (!rest.empty() && rest.back() == '/') current += '/';
    return current;
}

}  // namespace

std::string MapPath(std::u16string_view windowsPath) {
    std::u16string p(windowsPath);
    std::string prefix;
    if (p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'))) {
        prefix = StateDirectory() + "/drives/" + static_cast<char>(FoldUnit(p[0]));
        p.erase(0, 2);
        if (p.empty() || (p[0] != u'\\' && p[0] != u'/')) p.insert(p.begin(), u'/');
    }
    std::u16string out;
    for (char16_t c : p) {
        if (c == u'\\') c = u'/';
        if (c == u'/' && !out.empty() && out.back() == u'/') continue;
        out.push_back(c);
    }
    if (prefix.empty()) return ToUtf8(out);
    return ResolveCase(prefix, ToUtf8(out));
}

namespace {

class SimFile final : public platform::File {
public:
    SimFile(FILE* f, std::u16string path) : f_(f), path_(std::move(path)) {}
    ~SimFile() override {
        if (f_) std::fclose(f_);
    }
    bool Seek(int64_t offsetFromStart) override {
        if (!f_ || Fails(Op::FileSeek, path_)) return false;
        return ::fseeko(f_, static_cast<off_t>(offsetFromStart), SEEK_SET) == 0;
    }
    size_t Read(void* buffer, size_t bytes) override {
        if (!f_ || Fails(Op::FileRead, path_)) return 0;
        return std::fread(buffer, 1, bytes, f_);
    }
    size_t Write(const void* buffer, size_t bytes) override {
        if (!f_ || Fails(Op::FileWrite, path_)) return 0;
        return std::fwrite(buffer, 1, bytes, f_);
    }
    bool Close() override {
        if (!f_) return false;
        const bool injected = Fails(Op::FileClose, path_);
        const bool ok = std::fclose(f_) == 0;
        f_ = nullptr;
        return ok && !injected;
    }

private:
    FILE* f_;
    std::u16string path_;
};

// Opens only a regular file, as the platform's file calls are asked to: a
// FIFO, a device or a directory is refused. The open itself never waits (a FIFO
// without a writer would block an ordinary open for good); the descriptor is
// made blocking again once it is known to be a file.
int OpenRegularFile(const std::string& host, int flags, mode_t mode = 0644) {
    const int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) return -1;
    struct stat st;
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<platform::File> OpenFile(const char16_t* path, const char* mode) {
    if (!path || !mode) return nullptr;
    if (Fails(Op::OpenFile, path)) return nullptr;
    const std::string m(mode);
    int flags;
    if (m == "rb")
        flags = O_RDONLY;
    else if (m == "rb+" || m == "r+b")
        flags = O_RDWR;
    else if (m == "wb")
        flags = O_WRONLY | O_CREAT;
    else if (m == "wb+" || m == "w+b")
        flags = O_RDWR | O_CREAT;
    else
        return nullptr;
    const int fd = OpenRegularFile(MapPath(path), flags);
    if (fd < 0) return nullptr;
    if ((flags & O_CREAT) && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, mode);
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SimFile>(f, path);
}

platform::CreateDirectoryResult CreateDirectory(const char16_t* path) {
    if (!path || Fails(Op::CreateDirectory, path)) return platform::CreateDirectoryResult::Failed;
    if (::mkdir(MapPath(path).c_str(), 0755) == 0) return platform::CreateDirectoryResult::Created;
    return errno == EEXIST ? platform::CreateDirectoryResult::AlreadyExists : platform::CreateDirectoryResult::Failed;
}

bool CopyFile(const char16_t* from, const char16_t* to, bool failIfExists) {
    if (!from || !to || Fails(Op::CopyFile, {std::u16string_view(from), std::u16string_view(to)})) return false;
    const std::string src = MapPath(from), dst = MapPath(to);
    const int in = OpenRegularFile(src, O_RDONLY);
    if (in < 0) return false;
    const int out = OpenRegularFile(dst, O_WRONLY | O_CREAT | (failIfExists ? O_EXCL : 0));
    if (out < 0 || ::ftruncate(out, 0) != 0) {
        if (out >= 0) ::close(out);
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    return ok;
}

bool DeleteFile(const char16_t* path) {
    if (!path || Fails(Op::DeleteFile, path)) return false;
    return ::unlink(MapPath(path).c_str()) == 0;
}

}  // namespace detail

std::string StateDir() { return detail::StateDirectory(); }
std::string HostPath(std::u16string_view windowsPath) { return detail::MapPath(windowsPath); }

}  // namespace orvo::sim
