// Files by Windows-style path and the machine's state directory.
//
// "C:\ProgramData\x" lives at $ORVO_SIM_DIR/drives/c/ProgramData/x; a path
// without a drive letter is taken as a POSIX path. Backslashes become slashes
// and runs of separators collapse to one, as the Windows file system treats
// "Presets\\{id}" like "Presets\{id}".
//
// The state folder holds this user's registry, presets and machine, so it is
// used only when nobody else can write it or swap it (see StateDirectory), and
// below it nothing is reached through a link: a link there (which only this
// user could have made) is refused, never followed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace detail {

namespace {

struct StateChoice {
    std::string dir;
    bool named;  // by ORVO_SIM_DIR: the user chose it, a link to it is followed
};

StateChoice ChooseStateFolder() {
    if (const char* env = std::getenv("ORVO_SIM_DIR"); env && *env) return {env, true};
    // The user's own runtime folder first; the temp folder is shared with every user.
    std::string base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        base = runtime;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return {base + "/orvocomm-sim-" + std::to_string(::getuid()), false};
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Creates the folder 0700 when it is missing; a folder the user named gets
// its missing parents too (0700 as well), the default one only itself.
void CreateStateFolder(const StateChoice& c) {
    if (::mkdir(c.dir.c_str(), 0700) == 0 || errno != ENOENT || !c.named) return;
    for (size_t at = c.dir.find('/', 1); at != std::string::npos; at = c.dir.find('/', at + 1))
        ::mkdir(c.dir.substr(0, at).c_str(), 0700);
    ::mkdir(c.dir.c_str(), 0700);
}

// Why the folder cannot hold this user's machine; empty when it can. Whoever
// can write the folder, or put something else in its place, could read and
// change the registry, the presets and the machine, and plant links.
bool StatFolder(const StateChoice& c, struct stat& st) {
    return (c.named ? ::stat(c.dir.c_str(), &st) : ::lstat(c.dir.c_str(), &st)) == 0;
}

// What the folder's own status says against it; empty when nothing.
std::string RefusalOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "is a link";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != ::geteuid()) return "belongs to uid " + std::to_string(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "can be written by other users (mode " + Octal(st.st_mode) + ")";
    return {};
}

std::string Refusal(const StateChoice& c, struct stat& st) {
    if (!StatFolder(c, st)) {
        CreateStateFolder(c);
        if (!StatFolder(c, st)) return std::string("cannot be created (") + std::strerror(errno) + ")";
    }
    if (std::string why = RefusalOf(st); !why.empty()) return why;
    if (!c.named) {
        // Another user could rename it away and put a folder of theirs in its place.
        const std::string parent = c.dir.substr(0, std::max<size_t>(c.dir.rfind('/'), 1));
        struct stat p;
        if (::stat(parent.c_str(), &p) == 0 && (p.st_mode & S_IWOTH) && !(p.st_mode & S_ISVTX))
            return "lies in " + parent + ", which every user can write and which is not sticky";
    }
    return {};
}

void ReportRefusal(const std::string& dir, const std::string& why) {
    static std::mutex mutex;
    static auto* reported = new std::set<std::string>;
    std::lock_guard lock(mutex);
    if (!reported->insert(dir + '\0' + why).second) return;
    std::fprintf(stderr, "simulated machine: the state folder %s is refused: it %s\n", dir.c_str(), why.c_str());
}

// Walks `relative` below the folder `base` one component at a time without
// following a link; creates missing folders 0700 when `create`.
int WalkFolders(int base, std::string_view relative, bool create) {
    int fd = ::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (fd >= 0 && start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string part(relative.substr(start, end - start));
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            ::close(fd);
            errno = EACCES;
            return -1;
        }
        int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create && (::mkdirat(fd, part.c_str(), 0700) == 0 || errno == EEXIST))
            next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(fd);
        errno = e;
        fd = next;
    }
    return fd;
}

bool IsInside(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The pid in a name made by NewTemporaryName.
bool TemporaryOf(const std::string& name, long& pid) {
    const auto digits = [&](size_t& at) {
        const size_t from = at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - from < 12) ++at;
        return at > from;
    };
    size_t at = 1;
    if (name.empty() || name[0] != '~' || !digits(at)) return false;
    pid = std::strtol(name.c_str() + 1, nullptr, 10);
    if (at >= name.size() || name[at++] != '.' || !digits(at)) return false;
    return name.compare(at, std::string::npos, ".tmp") == 0;
}

// Whether a process of this pid namespace runs with that pid (one of another
// user counts as running).
bool ProcessRuns(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

}  // namespace

std::string StateFolderKey() {
    std::string key;
    for (const char* name : {"ORVO_SIM_DIR", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        key += value ? value : "";
        key += '\0';
    }
    return key;
}

namespace {

// The folder last accepted: found again with one stat while the environment
// names it and it is the same folder, with the same checks of its own status.
struct AcceptedFolder {
    std::mutex mutex;
    std::string key;
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
};

AcceptedFolder& Accepted() {
    static AcceptedFolder* a = new AcceptedFolder;
    return *a;
}

}  // namespace

std::string StateDirectory() {
    const StateChoice c = ChooseStateFolder();
    std::string key = StateFolderKey();
    AcceptedFolder& a = Accepted();
    struct stat st;
    {
        std::lock_guard lock(a.mutex);
        if (!a.dir.empty() && a.key == key && StatFolder(c, st) && st.st_dev == a.dev && st.st_ino == a.ino &&
            RefusalOf(st).empty())
            return a.dir;
    }
    const std::string why = Refusal(c, st);
    if (!why.empty()) {
        ReportRefusal(c.dir, why);
        return {};
    }
    std::lock_guard lock(a.mutex);
    a.key = std::move(key);
    a.dir = c.dir;
    a.dev = st.st_dev;
    a.ino = st.st_ino;
    return c.dir;
}

namespace {

// The folders found so far below the state folder, by path, kept open: a
// folder is found again without walking its path, a path is walked on from
// the deepest folder of it that was found, and a folder that was deleted is
// walked afresh.
int OpenFolderBelow(const std::string& state, std::string_view relative, bool create) {
    static std::mutex mutex;
    static auto* open = new std::unordered_map<std::string, int>;
    constexpr size_t kKept = 256;
    std::string rel(relative);
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    int base = -1;
    size_t done = 0;  // the length of `rel` that `base` stands for
    {
        std::lock_guard lock(mutex);
        for (size_t end = rel.size();;) {
            auto it = open->find(state + '/' + rel.substr(0, end));
            if (it != open->end()) {
                struct stat st;
                if (::fstat(it->second, &st) == 0 && st.st_nlink > 0) {
                    base = ::fcntl(it->second, F_DUPFD_CLOEXEC, 0);
                    done = end;
                    break;
                }
                ::close(it->second);
                open->erase(it);
            }
            if (end == 0) break;
            const size_t slash = rel.rfind('/', end - 1);
            end = slash == std::string::npos ? 0 : slash;
        }
    }
    if (base < 0) {
        base = ::open(state.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        done = 0;
    }
    if (base < 0) return -1;
    if (done == rel.size()) return base;
    const int fd = WalkFolders(base, std::string_view(rel).substr(done), create);
    const int e = errno;
    ::close(base);
    if (fd >= 0) {
        std::lock_guard lock(mutex);
        const std::string path = state + '/' + rel;
        if (open->size() < kKept && !open->count(path)) open->emplace(path, ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    }
    errno = e;
    return fd;
}

}  // namespace

int OpenStateFolder(std::string_view relative, bool create) {
    const std::string state = StateDirectory();
    if (state.empty()) {
        errno = EACCES;
        return -1;
    }
    return OpenFolderBelow(state, relative, create);
}

int OpenParentFolder(const std::string& hostPath, std::string& leaf, bool createFolders) {
    const size_t slash = hostPath.rfind('/');
    leaf = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        errno = EINVAL;
        return -1;
    }
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
    const std::string state = StateDirectory();
    if (!state.empty() && (parent == state || IsInside(parent, state)))
        return OpenFolderBelow(state,
                               parent == state ? std::string_view() : std::string_view(parent).substr(state.size() + 1),
                               createFolders);
    return ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool ReserveFileBytes(int fd, size_t bytes) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (static_cast<uint64_t>(st.st_blocks) * 512 >= bytes && static_cast<size_t>(st.st_size) >= bytes) return true;
    // The system call itself, not posix_fallocate: where a file system has no
    // such call, that one writes zeros into the file, which other processes
    // may have mapped and be writing.
    for (;;) {
        if (::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
        // No reservation here: the file at least has its size.
        return static_cast<size_t>(st.st_size) >= bytes || ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    }
}

std::string NewTemporaryName() {
    static std::atomic<uint32_t> serial{0};
    return "~" + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1)) + ".tmp";
}

void RemoveStaleTemporaries(int dirFd) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return;
    }
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        long pid = 0;
        if (!TemporaryOf(name, pid) || ProcessRuns(pid)) continue;
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(d);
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
        const std::string state = StateDirectory();
        if (state.empty()) return {};
        prefix = state + "/drives/" + static_cast<char>(FoldUnit(p[0]));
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

// The fuzz build keeps the drives in memory (sim_memory_drives.cpp).
#if !defined(ORVO_SIM_MEMORY_STORE)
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
    bool Flush() override {
        if (!f_ || Fails(Op::FileFlush, path_)) return false;
        return std::fflush(f_) == 0 && ::fsync(::fileno(f_)) == 0;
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

// The mode of what the library creates: below the state folder for this user
// alone, elsewhere as the user's umask says.
mode_t CreateMode(const std::string& host, bool folder) {
    const bool inside = IsInside(host, StateDirectory());
    return folder ? (inside ? 0700 : 0777) : (inside ? 0600 : 0666);
}

// Opens only a regular file, as the platform's file calls are asked to: a
// FIFO, a device, a directory or a link is refused. The open itself never
// waits (a FIFO without a writer would block an ordinary open for good); the
// descriptor is made blocking again once it is known to be a file.
int OpenRegularFile(const std::string& host, int flags) {
    std::string leaf;
    const int dirFd = OpenParentFolder(host, leaf);
    if (dirFd < 0) return -1;
    const int fd = ::openat(dirFd, leaf.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW,
                            (flags & O_CREAT) ? CreateMode(host, false) : 0);
    ::close(dirFd);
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
    const std::string host = MapPath(path);
    std::string leaf;
    const int dirFd = OpenParentFolder(host, leaf);
    if (dirFd < 0) return platform::CreateDirectoryResult::Failed;
    const bool made = ::mkdirat(dirFd, leaf.c_str(), CreateMode(host, true)) == 0;
    const int e = errno;
    ::close(dirFd);
    if (made) return platform::CreateDirectoryResult::Created;
    return e == EEXIST ? platform::CreateDirectoryResult::AlreadyExists : platform::CreateDirectoryResult::Failed;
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
    std::string leaf;
    const int dirFd = OpenParentFolder(MapPath(path), leaf);
    if (dirFd < 0) return false;
    // DeleteFileW removes files, not folders; a link goes, not what it names.
    const bool removed = ::unlinkat(dirFd, leaf.c_str(), 0) == 0;
    ::close(dirFd);
    return removed;
}

bool CreateTemporaryFile(const char16_t* folder, std::u16string& path) {
    if (!folder || Fails(Op::CreateTemporaryFile, folder)) return false;
    std::u16string base(folder);
    while (!base.empty() && (base.back() == u'\\' || base.back() == u'/')) base.pop_back();
    std::string leaf;
    const int dirFd = OpenParentFolder(MapPath(base + u"\\x"), leaf);
    if (dirFd < 0) return false;
    RemoveStaleTemporaries(dirFd);
    const std::string name = NewTemporaryName();
    const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            CreateMode(MapPath(base + u"\\x"), false));
    ::close(dirFd);
    if (fd < 0) return false;
    ::close(fd);
    path = base + u"\\" + ToUtf16(name);
    return true;
}

bool MoveFileReplacing(const char16_t* from, const char16_t* to) {
    if (!from || !to || Fails(Op::MoveFile, {std::u16string_view(from), std::u16string_view(to)})) return false;
    std::string fromLeaf, toLeaf;
    const int fromFd = OpenParentFolder(MapPath(from), fromLeaf);
    const int toFd = fromFd < 0 ? -1 : OpenParentFolder(MapPath(to), toLeaf);
    bool ok = toFd >= 0;
    struct stat st;
    // What the move replaces must be a file too: a FIFO, a device, a folder or
    // a link in the preset's place stays as it is.
    if (ok && ::fstatat(toFd, toLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) ok = false;
    if (ok && (::fstatat(fromFd, fromLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))) ok = false;
    if (ok) ok = ::renameat(fromFd, fromLeaf.c_str(), toFd, toLeaf.c_str()) == 0;
    if (fromFd >= 0) ::close(fromFd);
    if (toFd >= 0) ::close(toFd);
    return ok;
}
#endif

}  // namespace detail

std::string StateDir() { return detail::StateDirectory(); }
std::string HostPath(std::u16string_view windowsPath) { return detail::MapPath(windowsPath); }

}  // namespace orvo::sim
