// The registry on disk: $ORVO_SIM_DIR/registry/HKLM/<key>/<key>/...
//
// A key is a directory, a value a file "=<name>" holding its type (4 bytes,
// little endian) and its data. Names are folded to lower case, because the
// registry compares them without regard to case, and every byte that could
// mean something to the file system is escaped as %XX, so no name can reach
// outside its key.
//
// A value file is mapped by every process that uses it and holds two slots of
// the same capacity. A write fills the slot that is not current, under the
// file's process-shared robust lock, and then makes it current; a reader takes
// no lock: it copies the current slot and checks the slot's sequence number
// before and after. So a reader in any process sees the old value or the new
// one, and a writer that dies part-way leaves the old value current and the
// lock to be taken over by the next writer. A value too large for its slots
// moves to a larger file renamed over the old one, the old file marked gone
// first, so that every process opens the path again.
//
// Nothing in a file is trusted: a file that is not a value file, has a slot
// capacity that is no multiple of 4, names a slot that does not exist as the
// current one, or whose current slot never finishes, reads as an error (told
// of once on standard error, with its path) in a bounded time, and a write
// puts a new file in its place; a lock that cannot be taken is replaced the
// same way. A file is created with its blocks reserved, so a full disk is an
// error, never a SIGBUS. Replacements and removals take the old file's flock
// and check that the name still names it; a file found marked gone at its
// name was left by a process that died mid-way, and gets its value back.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace detail {

namespace {

constexpr size_t kWriteLogLimit = 65536;

struct WriteLogStore {
    std::mutex mutex;
    std::deque<RegWrite> writes;
};

WriteLogStore& Log() {
    static WriteLogStore* s = new WriteLogStore;
    return *s;
}

// The registry's folder, found again only when the environment names another
// state folder; empty while the state folder is refused.
std::string Root() {
    static std::mutex mutex;
    static std::string* key = new std::string;
    static std::string* root = new std::string;
    std::string now = StateFolderKey();
    std::lock_guard lock(mutex);
    if (root->empty() || now != *key) {
        *key = std::move(now);
        const std::string state = StateDirectory();
        *root = state.empty() ? std::string() : state + "/registry/HKLM";
    }
    return *root;
}

std::string Encode(std::u16string_view name) {
    std::u16string folded;
    for (char16_t c : name) folded.push_back(FoldUnit(c));
    static constexpr char kPlain[] = "-_.{}()[] !#$&',;@^`+";
    std::string out;
    for (unsigned char b : ToUtf8(folded)) {
        if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || (b != 0 && std::strchr(kPlain, b))) {
            out.push_back(static_cast<char>(b));
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

std::u16string Decode(std::string_view name) {
    std::string bytes;
    for (size_t i = 0; i < name.size(); ++i) {
        auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        if (name[i] == '%' && i + 2 < name.size()) {
            bytes.push_back(static_cast<char>(hex(name[i + 1]) << 4 | hex(name[i + 2])));
            i += 2;
        } else {
            bytes.push_back(name[i]);
        }
    }
    return ToUtf16(bytes);
}

// The names in a key's directory: values (true) or subkeys (false).
std::vector<std::u16string> Names(const std::string& dir, bool values) {
    std::vector<std::u16string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == ".." || n[0] == '~') continue;
        const bool isValue = n[0] == '=';
        if (isValue != values) continue;
        out.push_back(Decode(isValue ? std::string_view(n).substr(1) : std::string_view(n)));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The directory of a subkey, or false for a malformed one.
bool KeyDirectory(std::u16string_view subkey, std::string& dir) {
    dir = Root();
    if (dir.empty()) return false;
    if (subkey.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t end = subkey.find(u'\\', start);
        const std::u16string_view part = subkey.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        dir += '/';
        dir += Encode(part);
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- value files

constexpr long kErrorDiskFull = 112;          // ERROR_DISK_FULL
constexpr long kErrorBusy = 170;              // ERROR_BUSY
constexpr long kErrorRegistryCorrupt = 1015;  // ERROR_REGISTRY_CORRUPT

constexpr uint32_t kValueMagic = 0x32565652;  // "RVV2"
constexpr size_t kHeaderBytes = 64;
constexpr size_t kSlotHeaderBytes = 16;
constexpr uint32_t kMinCapacity = 256;
// No value a registry holds comes near it; a larger capacity is damage.
constexpr uint32_t kMaxCapacity = 64u << 20;

// A reader tries this often before it calls the value damaged or busy, and
// lets other threads run between its tries after the first few.
constexpr int kReadAttempts = 200;
constexpr int kSpinsBeforeYield = 8;
// A live writer holds a value's lock, or a replacement its flock, for a few
// microseconds; one held this long belongs to nobody who will let it go.
constexpr auto kLockPatience = std::chrono::seconds(2);

struct FileHeader {
    uint32_t magic;
    uint32_t capacity;  // data bytes per slot, a multiple of 4
    uint32_t gone;      // 1: replaced or deleted; open the path again
    uint32_t current;   // the slot readers copy, 0 or 1
    pthread_mutex_t lock;
};
static_assert(sizeof(FileHeader) <= kHeaderBytes);

struct SlotHeader {
    uint32_t seq;  // odd while a writer fills the slot
    uint32_t type;
    uint32_t size;
    uint32_t reserved;
};

// Every word of a mapping that another thread or process may change is reached
// as an atomic; the words are plain memory of the file.
uint32_t Load(const uint32_t& w, std::memory_order o = std::memory_order_relaxed) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(w)).load(o);
}
void Store(uint32_t& w, uint32_t v, std::memory_order o = std::memory_order_relaxed) {
    std::atomic_ref<uint32_t>(w).store(v, o);
}

size_t FileBytes(uint32_t capacity) { return kHeaderBytes + 2 * (kSlotHeaderBytes + capacity); }

uint32_t CapacityFor(size_t size) {
    const size_t c = std::max<size_t>(size, kMinCapacity);
    return static_cast<uint32_t>((c + 63) / 64 * 64);
}

// Where a value lives: its key's folder (a descriptor) and its file's name there.
struct ValueFile {
    int dirFd;
    std::string path;  // the folder's path and the name: the key of the mapping cache
    std::string leaf;
};

ValueFile ValueIn(const std::string& dir, int dirFd, std::u16string_view name) {
    const std::string leaf = "=" + Encode(name);
    return {dirFd, dir + "/" + leaf, leaf};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// Whether the value's name still names the file open as `fd`.
bool StillAt(const ValueFile& v, int fd) {
    struct stat here, open;
    return ::fstatat(v.dirFd, v.leaf.c_str(), &here, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           SameFile(here, open);
}

// The value files found damaged, each told of once on standard error until it is replaced.
struct DamageReports {
    std::mutex mutex;
    std::unordered_set<std::string> paths;
};

DamageReports& Damage() {
    static DamageReports* d = new DamageReports;
    return *d;
}

// What becomes of a damaged value file.
constexpr char kReadsAsError[] = "it reads as an error until a write puts a new file in its place";
constexpr char kReplacedNow[] = "a new file with the value written takes its place";
constexpr char kUnusable[] = "the value can be neither read nor written";

void ReportDamage(const ValueFile& v, const std::string& why, const char* outcome) {
    DamageReports& d = Damage();
    std::lock_guard lock(d.mutex);
    if (!d.paths.insert(v.path).second) return;
    std::fprintf(stderr, "simulated registry: the value file %s %s; %s\n", v.path.c_str(), why.c_str(), outcome);
}

void DamageRepaired(const ValueFile& v) {
    DamageReports& d = Damage();
    std::lock_guard lock(d.mutex);
    d.paths.erase(v.path);
}

// An exclusive flock of an open value file, waited for no longer than
// kLockPatience. Whoever replaces or removes a value file holds it, so the
// name changes hands one replacement at a time; a holder that dies lets it go.
class Flock {
public:
    explicit Flock(int fd) : fd_(fd) {
        const auto end = std::chrono::steady_clock::now() + kLockPatience;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > end) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Flock() {
        if (held_) ::flock(fd_, LOCK_UN);
    }
    Flock(const Flock&) = delete;
    Flock& operator=(const Flock&) = delete;
    bool Held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

enum class LockResult { Held, Damaged };
enum class ReadResult { Ok, Gone, Damaged, Busy };

#if defined(__SANITIZE_THREAD__)
#define ORVO_TIMEDLOCK_UNSEEN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVO_TIMEDLOCK_UNSEEN 1
#endif
#endif

// Waits up to kLockPatience for a value file's lock held by another thread or
// process; the result is pthread_mutex_timedlock's.
int WaitForLock(pthread_mutex_t* lock) {
#ifdef ORVO_TIMEDLOCK_UNSEEN
    // ThreadSanitizer does not count a lock that pthread_mutex_timedlock takes
    // over from a dead holder (EOWNERDEAD) as taken, and then reports its
    // unlock as the unlock of an unlocked mutex; a trylock it does count.
    const auto end = std::chrono::steady_clock::now() + kLockPatience;
    int r;
    while ((r = ::pthread_mutex_trylock(lock)) == EBUSY && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return r == EBUSY ? ETIMEDOUT : r;
#else
    timespec until;
    ::clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(kLockPatience).count();
    int r;
    do r = ::pthread_mutex_timedlock(lock, &until);
    while (r == EINTR);
    return r;
#endif
}

class Mapping {
public:
    Mapping(int fd, uint8_t* base, size_t bytes, uint32_t capacity, bool reserved)
        : fd_(fd), base_(base), bytes_(bytes), capacity_(capacity), reserved_(reserved) {}
    ~Mapping() {
        if (bytes_) ::munmap(base_, bytes_);
        if (fd_ >= 0) ::close(fd_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    int Fd() const { return fd_; }
    FileHeader& Header() const { return *reinterpret_cast<FileHeader*>(base_); }
    // Only slots 0 and 1 exist; the callers check the current word first.
    SlotHeader& Slot(uint32_t i) const {
        return *reinterpret_cast<SlotHeader*>(base_ + kHeaderBytes + (i & 1u) * (kSlotHeaderBytes + Capacity()));
    }
    uint32_t* Words(uint32_t i) const { return reinterpret_cast<uint32_t*>(&Slot(i) + 1); }
    // As checked when the file was opened: the slots are found with this
    // capacity, never with the header's word, which nothing writes afterwards.
    uint32_t Capacity() const { return capacity_; }
    bool Gone() const { return Load(Header().gone, std::memory_order_acquire) != 0; }
    void MarkGone(bool gone) const { Store(Header().gone, gone ? 1u : 0u, std::memory_order_release); }
    // The words by which the slots are found are what they were when the file was checked.
    bool HeaderSane() const { return Load(Header().current) <= 1 && Load(Header().capacity) == capacity_; }

    // A lock whose holder died is taken over: the slot it was filling is not
    // current, so nothing it left half done is ever read. A lock that cannot
    // be taken (its bytes damaged) or that nobody gives back within
    // kLockPatience counts as damaged: the file is then replaced, never
    // waited for without end.
    LockResult Lock() const {
        int r = ::pthread_mutex_trylock(&Header().lock);
        if (r == EBUSY) r = WaitForLock(&Header().lock);
        if (r == EOWNERDEAD) {
            ::pthread_mutex_consistent(&Header().lock);
            r = 0;
        }
        return r == 0 ? LockResult::Held : LockResult::Damaged;
    }
    void Unlock() const { ::pthread_mutex_unlock(&Header().lock); }

    // A file whose blocks were never reserved (made by an earlier version) is
    // reserved before its first write; false when the disk is full.
    bool Reserve() {
        if (reserved_.load(std::memory_order_acquire)) return true;
        if (!ReserveFileBytes(fd_, bytes_)) return false;
        reserved_.store(true, std::memory_order_release);
        return true;
    }

    // Fills the slot that is not current and makes it current (lock held, the
    // current word checked, size within the capacity).
    void WriteLocked(uint32_t type, const void* data, size_t size) const {
        const uint32_t next = Load(Header().current) ^ 1u;
        SlotHeader& slot = Slot(next);
        const uint32_t seq = Load(slot.seq) | 1u;  // already odd when a writer died here
        Store(slot.seq, seq);
        // Release stores: a reader that sees any of them sees the odd number too.
        Store(slot.type, type, std::memory_order_release);
        Store(slot.size, static_cast<uint32_t>(size), std::memory_order_release);
        uint32_t* words = Words(next);
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < (size + 3) / 4; ++i) {
            uint32_t w = 0;
            std::memcpy(&w, bytes + 4 * i, std::min<size_t>(4, size - 4 * i));
            Store(words[i], w, std::memory_order_release);
        }
        Store(slot.seq, seq + 1, std::memory_order_release);
        Store(Header().current, next, std::memory_order_release);
    }

    // Copies the current value into `words` (room for `room` words; a larger
    // value is measured but not copied). A reader retries while a writer
    // overtakes it, a bounded number of times: a writer fills the slot that is
    // not current, so the current slot shows an odd number only for the
    // moment between a reader taking `current` and the write after next
    // beginning there. A current slot that stays odd, a size beyond the
    // capacity or a current word that names no slot is damage.
    ReadResult Read(uint32_t& type, uint32_t* words, size_t room, uint32_t& size) const {
        uint32_t oddSlot = 2, oddSeq = 0;
        int oddTimes = 0;
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            if (attempt >= kSpinsBeforeYield) std::this_thread::yield();
            if (Gone()) return ReadResult::Gone;
            const uint32_t cur = Load(Header().current, std::memory_order_acquire);
            if (cur > 1 || Load(Header().capacity) != capacity_) return ReadResult::Damaged;
            const SlotHeader& slot = Slot(cur);
            const uint32_t seq = Load(slot.seq, std::memory_order_acquire);
            if (seq & 1u) {
                oddTimes = cur == oddSlot && seq == oddSeq ? oddTimes + 1 : 1;
                oddSlot = cur;
                oddSeq = seq;
                continue;
            }
            oddTimes = 0;
            // Acquire loads: the number read after them is at least as new.
            type = Load(slot.type, std::memory_order_acquire);
            size = Load(slot.size, std::memory_order_acquire);
            if (size > Capacity()) {
                if (Load(slot.seq) == seq && Load(Header().current) == cur) return ReadResult::Damaged;
                continue;
            }
            const size_t n = (size + 3) / 4;
            const uint32_t* from = Words(cur);
            if (n <= room)
                for (size_t i = 0; i < n; ++i) words[i] = Load(from[i], std::memory_order_acquire);
            if (Load(slot.seq) == seq) return Gone() ? ReadResult::Gone : ReadResult::Ok;
        }
        return oddTimes > kReadAttempts / 2 ? ReadResult::Damaged : ReadResult::Busy;
    }

private:
    int fd_;
    uint8_t* base_;
    size_t bytes_;
    uint32_t capacity_;
    std::atomic<bool> reserved_;
};

// Makes a complete value file beside the value, under a temporary name: its
// blocks reserved first, so a full disk is an error here and never a SIGBUS
// in a write to the mapping. Returns 0 or an error code.
long MakeValueFile(const ValueFile& v, uint32_t type, const void* data, size_t size, std::string& tmp) {
    const uint32_t capacity = CapacityFor(size);
    const size_t bytes = FileBytes(capacity);
    tmp = NewTemporaryName();
    const int fd = ::openat(v.dirFd, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ENOSPC || errno == EDQUOT ? kErrorDiskFull : platform::kErrorAccessDenied;
    // Nobody else sees this file yet, so posix_fallocate may write it as it likes.
    const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    long error = reserved == 0                              ? 0
                 : reserved == ENOSPC || reserved == EDQUOT ? kErrorDiskFull
                                                            : platform::kErrorAccessDenied;
    void* base = error ? MAP_FAILED : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (!error && base == MAP_FAILED) error = platform::kErrorAccessDenied;
    if (!error) {
        auto* header = static_cast<FileHeader*>(base);
        header->magic = kValueMagic;
        header->capacity = capacity;
        pthread_mutexattr_t attr;
        ::pthread_mutexattr_init(&attr);
        ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        if (::pthread_mutex_init(&header->lock, &attr) != 0) error = platform::kErrorAccessDenied;
        ::pthread_mutexattr_destroy(&attr);
        Mapping m(-1, static_cast<uint8_t*>(base), 0, capacity, true);
        if (!error) m.WriteLocked(type, data, size);  // nobody else sees the file yet
        ::munmap(base, bytes);
    }
    if (::close(fd) != 0 && !error) error = platform::kErrorAccessDenied;
    if (error) ::unlinkat(v.dirFd, tmp.c_str(), 0);
    return error;
}

// Puts a new value file in place of a value that has none (0), or kErrorAlreadyExists
// when another process was first.
long CreateValue(const ValueFile& v, uint32_t type, const void* data, size_t size) {
    std::string tmp;
    if (const long error = MakeValueFile(v, type, data, size, tmp)) return error;
    const bool linked = ::linkat(v.dirFd, tmp.c_str(), v.dirFd, v.leaf.c_str(), 0) == 0;
    const int e = errno;
    ::unlinkat(v.dirFd, tmp.c_str(), 0);
    if (linked) return 0;
    return e == EEXIST ? platform::kErrorAlreadyExists : e == ENOSPC ? kErrorDiskFull : platform::kErrorAccessDenied;
}

// The outcome of replacing a value file.
constexpr long kReplacedMeanwhile = -1;  // somebody else replaced it first: open the name again

// Puts a new value file in place of the file open as `oldFd` (-1 for an
// entry that cannot be opened, such as a link), under the old file's flock
// and only while the name still names it. A mapping of the old file is marked
// gone before the rename: a process that dies between the two leaves the
// marked file in place, which the next process to open it takes back
// (TakeBack), rather than an unmarked file that other processes would go on
// using after its name had moved on.
std::mutex& ReplaceMutex() {
    // The flock is held by an open file, which the threads of a process may
    // share: they take turns here first.
    static std::mutex* m = new std::mutex;
    return *m;
}

long ReplaceValue(const ValueFile& v, int oldFd, const Mapping* old, uint32_t type, const void* data, size_t size) {
    std::lock_guard turn(ReplaceMutex());
    std::optional<Flock> flock;
    if (oldFd >= 0) {
        flock.emplace(oldFd);
        if (!flock->Held()) return kErrorBusy;
        if (!StillAt(v, oldFd)) return kReplacedMeanwhile;
    }
    std::string tmp;
    if (const long error = MakeValueFile(v, type, data, size, tmp)) return error;
    if (old) old->MarkGone(true);
    if (::renameat(v.dirFd, tmp.c_str(), v.dirFd, v.leaf.c_str()) != 0) {
        const int e = errno;
        if (old) old->MarkGone(false);
        ::unlinkat(v.dirFd, tmp.c_str(), 0);
        return e == ENOSPC ? kErrorDiskFull : platform::kErrorAccessDenied;
    }
    DamageRepaired(v);
    return 0;
}

// A file still at its name but marked gone was being replaced or removed by a
// process that died before it renamed or unlinked it (the living ones hold
// its flock throughout): the mark is taken back and the file keeps the value
// it had, as if the replacement had never begun.
enum class TakeBackResult { TakenBack, Moved, Busy };

TakeBackResult TakeBack(const ValueFile& v, const Mapping& m) {
    std::lock_guard turn(ReplaceMutex());
    Flock flock(m.Fd());
    if (!flock.Held()) return TakeBackResult::Busy;
    if (!StillAt(v, m.Fd())) return TakeBackResult::Moved;
    m.MarkGone(false);
    return TakeBackResult::TakenBack;
}

// What is found at a value's name.
struct Found {
    enum Kind { Value, Missing, Damaged, Failed } kind = Failed;
    std::shared_ptr<Mapping> mapping;  // Value
    int fd = -1;                       // Damaged: the file, when it can be opened (owned)
    bool replaceable = true;           // Damaged: a write can put a value file in its place
    std::string why;                   // Damaged
    long error = 0;                    // Failed
    Found() = default;
    Found(Found&& o) noexcept
        : kind(o.kind),
          mapping(std::move(o.mapping)),
          fd(std::exchange(o.fd, -1)),
          replaceable(o.replaceable),
          why(std::move(o.why)),
          error(o.error) {}
    Found& operator=(Found&&) = delete;
    ~Found() {
        if (fd >= 0) ::close(fd);
    }
};

Found DamagedFile(int fd, std::string why, bool replaceable = true) {
    Found f;
    f.kind = Found::Damaged;
    f.fd = fd;
    f.why = std::move(why);
    f.replaceable = replaceable;
    return f;
}

Found Failure(long error) {
    Found f;
    f.error = error;
    return f;
}

// A file of an earlier layout (the type word and the data) is brought to this
// one, keeping its value; false when it is too short to hold a type.
long Convert(const ValueFile& v, int fd) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        at += n;
        if (bytes.size() > kMaxCapacity) return kErrorRegistryCorrupt;
    }
    if (bytes.size() < 4) return kErrorRegistryCorrupt;
    const uint32_t type = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return ReplaceValue(v, fd, nullptr, type, bytes.data() + 4, bytes.size() - 4);
}

// Opens and checks the file at a value's name. The checks guard every word a
// reader or writer later uses to find its way through the mapping.
Found OpenValue(const ValueFile& v) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = ::openat(v.dirFd, v.leaf.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            if (e == ENOENT) {
                Found f;
                f.kind = Found::Missing;
                return f;
            }
            if (e == ELOOP) return DamagedFile(-1, "is a link");
            if (e == EISDIR) return DamagedFile(-1, "is a folder", false);
            return Failure(e == EACCES || e == EPERM ? platform::kErrorAccessDenied : kErrorRegistryCorrupt);
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return Failure(platform::kErrorAccessDenied);
        }
        if (!S_ISREG(st.st_mode)) return DamagedFile(fd, "is not a regular file");
        uint32_t head[4] = {};
        const size_t fileBytes = static_cast<size_t>(st.st_size);
        const bool headerRead =
            fileBytes >= sizeof head && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
        if (!headerRead || head[0] != kValueMagic) {
            if (fileBytes < 4) return DamagedFile(fd, "is " + std::to_string(fileBytes) + " bytes long");
            const long converted = Convert(v, fd);
            ::close(fd);
            if (converted == 0 || converted == kReplacedMeanwhile) continue;
            return Failure(converted);
        }
        const uint32_t capacity = head[1], current = head[3];
        if (capacity == 0 || capacity % 4 != 0 || capacity > kMaxCapacity)
            return DamagedFile(fd, "has a slot capacity of " + std::to_string(capacity));
        const size_t bytes = FileBytes(capacity);
        if (fileBytes < bytes)
            return DamagedFile(
                fd, "is " + std::to_string(fileBytes) + " bytes long, " + std::to_string(bytes) + " for its slots");
        if (current > 1) return DamagedFile(fd, "names slot " + std::to_string(current) + " as the current one");
        void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            ::close(fd);
            return Failure(platform::kErrorAccessDenied);
        }
        Found f;
        f.kind = Found::Value;
        // Reserved once; a file that stays a sparse one is reserved again before a write.
        f.mapping =
            std::make_shared<Mapping>(fd, static_cast<uint8_t*>(base), bytes, capacity, ReserveFileBytes(fd, bytes));
        if (!f.mapping->Gone()) return f;
        switch (TakeBack(v, *f.mapping)) {
        case TakeBackResult::TakenBack:
            return f;
        case TakeBackResult::Moved:
            continue;
        case TakeBackResult::Busy:
            return Failure(kErrorBusy);
        }
    }
    return Failure(kErrorBusy);
}

// The mappings this process has open, by path.
struct MappingCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Mapping>> files;
};

MappingCache& Mappings() {
    static MappingCache* c = new MappingCache;
    return *c;
}

Found FindValue(const ValueFile& v) {
    MappingCache& c = Mappings();
    {
        std::lock_guard lock(c.mutex);
        auto it = c.files.find(v.path);
        if (it != c.files.end()) {
            if (!it->second->Gone()) {
                Found f;
                f.kind = Found::Value;
                f.mapping = it->second;
                return f;
            }
            c.files.erase(it);
        }
    }
    Found f = OpenValue(v);
    if (f.kind != Found::Value) return f;
    std::lock_guard lock(c.mutex);
    auto [it, added] = c.files.try_emplace(v.path, f.mapping);
    if (!added) it->second = f.mapping;
    return f;
}

void ForgetMapping(const std::string& path) {
    MappingCache& c = Mappings();
    std::lock_guard lock(c.mutex);
    c.files.erase(path);
}

// Reads a value into `out`, which keeps its room from one read to the next.
// Returns 0 or an error code: a missing value, one that stays busy, or one
// whose file is damaged (told of on standard error).
long ReadValue(const ValueFile& v, RegValue& out) {
    uint32_t small[256];
    std::vector<uint32_t> large;
    for (int attempt = 0; attempt < 8; ++attempt) {
        Found f = FindValue(v);
        if (f.kind == Found::Missing) return platform::kErrorFileNotFound;
        if (f.kind == Found::Failed) return f.error;
        if (f.kind == Found::Damaged) {
            ReportDamage(v, f.why, f.replaceable ? kReadsAsError : kUnusable);
            return kErrorRegistryCorrupt;
        }
        const Mapping& m = *f.mapping;
        uint32_t* words = small;
        size_t room = std::size(small);
        if (m.Capacity() / 4 > room) {
            large.resize(m.Capacity() / 4);
            words = large.data();
            room = large.size();
        }
        uint32_t size = 0;
        switch (m.Read(out.type, words, room, size)) {
        case ReadResult::Ok:
            // The size is within the capacity, and the room holds the capacity.
            out.data.resize(size);
            if (size) std::memcpy(out.data.data(), words, std::min<size_t>(size, room * 4));
            return platform::kErrorSuccess;
        case ReadResult::Gone:
            continue;
        case ReadResult::Damaged:
            ForgetMapping(v.path);
            ReportDamage(v, "has a damaged current slot", kReadsAsError);
            return kErrorRegistryCorrupt;
        case ReadResult::Busy:
            return kErrorBusy;
        }
    }
    return kErrorBusy;
}

// Writes a value in place, or into a new file when it outgrows its slots or
// its file is damaged. Returns 0 or an error code.
long WriteValue(const ValueFile& v, uint32_t type, const void* data, size_t size) {
    if (size > kMaxCapacity) return platform::kErrorInvalidParameter;
    for (int attempt = 0; attempt < 8; ++attempt) {
        Found f = FindValue(v);
        if (f.kind == Found::Failed) return f.error;
        if (f.kind == Found::Missing) {
            const long error = CreateValue(v, type, data, size);
            if (error == platform::kErrorAlreadyExists) continue;
            return error;
        }
        if (f.kind == Found::Damaged) {
            if (!f.replaceable) {
                ReportDamage(v, f.why, kUnusable);
                return kErrorRegistryCorrupt;
            }
            ReportDamage(v, f.why, kReplacedNow);
            const long error = ReplaceValue(v, f.fd, nullptr, type, data, size);
            if (error == kReplacedMeanwhile) continue;
            return error;
        }
        Mapping& m = *f.mapping;
        if (m.Lock() == LockResult::Damaged) {
            ForgetMapping(v.path);
            ReportDamage(v, "has a lock that cannot be taken", kReplacedNow);
            const long error = ReplaceValue(v, m.Fd(), &m, type, data, size);
            if (error == kReplacedMeanwhile) continue;
            return error;
        }
        if (m.Gone()) {
            m.Unlock();
            continue;
        }
        long error = 0;
        if (!m.HeaderSane()) {
            // Never a slot outside the file: the file is replaced with the value.
            ReportDamage(v, "has a damaged header", kReplacedNow);
            error = ReplaceValue(v, m.Fd(), &m, type, data, size);
        } else if (size > m.Capacity()) {
            error = ReplaceValue(v, m.Fd(), &m, type, data, size);
        } else if (!m.Reserve()) {
            error = kErrorDiskFull;
        } else {
            m.WriteLocked(type, data, size);
        }
        m.Unlock();
        if (m.Gone()) ForgetMapping(v.path);
        if (error == kReplacedMeanwhile) continue;
        return error;
    }
    return kErrorBusy;
}

// Removes a value file so that no process reads it any longer from a mapping
// it still holds: marked gone, then unlinked, under its flock.
bool RemoveValueFile(const ValueFile& v) {
    Found f = FindValue(v);
    bool removed = false;
    if (f.kind == Found::Value) {
        // In the order a write that outgrows its slots takes them: the lock, then the flock.
        Mapping& m = *f.mapping;
        const bool locked = m.Lock() == LockResult::Held;
        {
            std::lock_guard turn(ReplaceMutex());
            Flock flock(m.Fd());
            if (flock.Held() && StillAt(v, m.Fd())) {
                m.MarkGone(true);
                removed = ::unlinkat(v.dirFd, v.leaf.c_str(), 0) == 0;
                if (!removed) m.MarkGone(false);
            }
        }
        if (locked) m.Unlock();
    } else if (f.kind == Found::Damaged) {
        removed = ::unlinkat(v.dirFd, v.leaf.c_str(), 0) == 0;
    }
    ForgetMapping(v.path);
    if (removed) DamageRepaired(v);
    return removed;
}

bool Unlinked(int dirFd) {
    struct stat st;
    return ::fstat(dirFd, &st) != 0 || st.st_nlink == 0;
}

// The key folders this process has opened, kept open by path: a key is opened
// again without walking its path, and a folder that was deleted (no links
// left) is looked up afresh. They stay open for the life of the process. A
// folder is reached from the state folder one component at a time, never
// through a link, and made 0700 when it is created.
int KeyFolder(const std::string& dir, bool create) {
    static std::mutex mutex;
    static auto* open = new std::unordered_map<std::string, int>;
    {
        std::lock_guard lock(mutex);
        auto it = open->find(dir);
        if (it != open->end()) {
            if (!Unlinked(it->second)) return it->second;
            ::close(it->second);
            open->erase(it);
        }
    }
    const std::string state = StateDirectory();
    if (state.empty() || dir.size() <= state.size() || dir.compare(0, state.size(), state) != 0 ||
        dir[state.size()] != '/')
        return -1;
    const int fd = OpenStateFolder(std::string_view(dir).substr(state.size() + 1), create);
    if (fd < 0) return -1;
    // What writers that died or met a full disk left behind.
    RemoveStaleTemporaries(fd);
    std::lock_guard lock(mutex);
    auto [it, added] = open->try_emplace(dir, fd);
    if (!added) {
        ::close(fd);
        return it->second;
    }
    return fd;
}

// A key tells a deleted key from a live one by its open folder.
class SimKey final : public platform::RegistryKey {
public:
    SimKey(std::string dir, int dirFd, std::u16string subkey)
        : dir_(std::move(dir)), dirFd_(dirFd), subkey_(std::move(subkey)) {}

    long GetValue(const char16_t* name, uint32_t typeRestriction, uint32_t* type, void* data, uint32_t& size) override {
        const std::u16string valueName = FromNullable(name);
        long error = 0;
        if (Fails(Op::RegGetValue, valueName, &error)) return error ? error : platform::kErrorAccessDenied;
        if ((typeRestriction & kRrfRtAny) == 0) return platform::kErrorInvalidParameter;
        if (Deleted()) return kErrorKeyDeleted;
        RegValue& v = value_;
        if (const long read = ReadValue(ValueIn(dir_, dirFd_, valueName), v); read != platform::kErrorSuccess)
            return read;
        return GiveValue(v, typeRestriction, type, data, size);
    }

    long SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size) override {
        const std::u16string valueName = FromNullable(name);
        long error = 0;
        if (Fails(Op::RegSetValue, valueName, &error)) return error ? error : platform::kErrorAccessDenied;
        if (size && !data) return platform::kErrorInvalidParameter;
        if (Deleted()) return kErrorKeyDeleted;
        if (const long written = WriteValue(ValueIn(dir_, dirFd_, valueName), type, data, size);
            written != platform::kErrorSuccess)
            return written;
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard lock(Log().mutex);
        Log().writes.push_back({subkey_, valueName, type, std::vector<uint8_t>(bytes, bytes + size)});
        if (Log().writes.size() > kWriteLogLimit) Log().writes.pop_front();
        return platform::kErrorSuccess;
    }

private:
    bool Deleted() const { return Unlinked(dirFd_); }

    std::string dir_;
    int dirFd_;
    std::u16string subkey_;
    RegValue value_;  // the last value read, kept for its room
};

// The folders of the subkeys opened so far, for the registry folder they
// were found under: the key a monitor thread reloads from on every pass, and
// a setter commits to, is opened again without encoding its path. Bounded;
// what does not fit is encoded each time.
bool CachedKeyDirectory(const std::u16string& subkey, const std::string& root, std::string& dir) {
    static std::mutex mutex;
    static auto* folders = new std::unordered_map<std::u16string, std::string>;
    static auto* foundUnder = new std::string;
    {
        std::lock_guard lock(mutex);
        if (*foundUnder == root)
            if (auto it = folders->find(subkey); it != folders->end()) {
                dir = it->second;
                return true;
            }
    }
    if (!KeyDirectory(subkey, dir)) return false;
    // Found under another folder: the environment changed meanwhile.
    if (dir.compare(0, root.size(), root) != 0) return true;
    std::lock_guard lock(mutex);
    if (*foundUnder != root) {
        folders->clear();
        *foundUnder = root;
    }
    if (folders->size() < 256) folders->emplace(subkey, dir);
    return true;
}

}  // namespace

long RegOpenKey(const char16_t* subkey, bool create, std::unique_ptr<platform::RegistryKey>& out) {
    const std::u16string name = FromNullable(subkey);
    long error = 0;
    if (Fails(create ? Op::RegCreateKey : Op::RegOpenKey, name, &error))
        return error ? error : platform::kErrorAccessDenied;
    std::string dir;
    const std::string root = Root();
    if (root.empty()) return platform::kErrorAccessDenied;  // the state folder is refused
    if (!CachedKeyDirectory(name, root, dir)) return platform::kErrorInvalidParameter;
    const int fd = KeyFolder(dir, create);
    if (fd < 0) return create ? platform::kErrorAccessDenied : platform::kErrorFileNotFound;
    out = std::make_unique<SimKey>(std::move(dir), fd, name);
    return platform::kErrorSuccess;
}

}  // namespace detail

// ---- the test API

namespace registry {

namespace {

std::string DirOrThrowAway(std::u16string_view key) {
    std::string dir;
    if (!detail::KeyDirectory(key, dir)) return {};
    return dir;
}

// The value in a key's folder; `create` makes the folders of the key.
std::optional<detail::ValueFile> Value(std::u16string_view key, std::u16string_view name, bool create) {
    const std::string dir = DirOrThrowAway(key);
    const int fd = dir.empty() ? -1 : detail::KeyFolder(dir, create);
    if (fd < 0) return std::nullopt;
    return detail::ValueIn(dir, fd, name);
}

}  // namespace

void SetValue(std::u16string_view key, std::u16string_view name, uint32_t type, const void* data, size_t size) {
    if (const auto v = Value(key, name, true)) detail::WriteValue(*v, type, data, size);
}

std::optional<RegValue> GetValue(std::u16string_view key, std::u16string_view name) {
    const auto v = Value(key, name, false);
    RegValue value;
    if (!v || detail::ReadValue(*v, value) != platform::kErrorSuccess) return std::nullopt;
    return value;
}

bool DeleteValue(std::u16string_view key, std::u16string_view name) {
    const auto v = Value(key, name, false);
    return v && detail::RemoveValueFile(*v);
}

bool DeleteKey(std::u16string_view key) {
    const std::string dir = DirOrThrowAway(key);
    if (dir.empty() || key.empty()) return false;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.empty() || n[0] != '=' || it->is_symlink(ec)) continue;
        const std::string folder = it->path().parent_path().string();
        if (const int fd = detail::KeyFolder(folder, false); fd >= 0)
            detail::RemoveValueFile({fd, it->path().string(), n});
    }
    ec.clear();
    return std::filesystem::remove_all(dir, ec) > 0;
}

bool KeyExists(std::u16string_view key) {
    const std::string dir = DirOrThrowAway(key);
    return !dir.empty() && detail::IsDirectory(dir);
}

void CreateKey(std::u16string_view key) {
    const std::string dir = DirOrThrowAway(key);
    if (!dir.empty()) detail::KeyFolder(dir, true);
}

void ExitDuringWrite(std::u16string_view key, std::u16string_view name, const std::vector<uint8_t>& data) {
    const auto v = Value(key, name, false);
    detail::Found f = v ? detail::FindValue(*v) : detail::Found();
    if (f.kind == detail::Found::Value && f.mapping->Lock() == detail::LockResult::Held && f.mapping->HeaderSane()) {
        const detail::Mapping& m = *f.mapping;
        const uint32_t next = detail::Load(m.Header().current) ^ 1u;
        detail::Store(m.Slot(next).seq, detail::Load(m.Slot(next).seq) | 1u);
        uint32_t* words = m.Words(next);
        for (size_t i = 0; i < std::min<size_t>(data.size() / 8, m.Capacity() / 4); ++i) detail::Store(words[i], ~0u);
    }
    ::_exit(0);
}

std::vector<std::u16string> ValueNames(std::u16string_view key) {
    const std::string dir = DirOrThrowAway(key);
    return dir.empty() ? std::vector<std::u16string>{} : detail::Names(dir, true);
}

std::vector<std::u16string> SubkeyNames(std::u16string_view key) {
    const std::string dir = DirOrThrowAway(key);
    return dir.empty() ? std::vector<std::u16string>{} : detail::Names(dir, false);
}

std::vector<RegWrite> WriteLog() {
    std::lock_guard lock(detail::Log().mutex);
    return {detail::Log().writes.begin(), detail::Log().writes.end()};
}

void ClearWriteLog() {
    std::lock_guard lock(detail::Log().mutex);
    detail::Log().writes.clear();
}

}  // namespace registry

}  // namespace orvo::sim
