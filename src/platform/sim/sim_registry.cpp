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
// moves to a larger file renamed over the old one, and the old file is marked
// gone, so that every process opens the path again.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace detail {

namespace {

constexpr long kErrorKeyDeleted = 1018;
constexpr long kErrorDatatypeMismatch = 1629;
constexpr uint32_t kRrfRtAny = 0xFFFF;
constexpr uint32_t kRrfRtDword = 0x18;
constexpr uint32_t kRrfRtQword = 0x48;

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
// state folder.
std::string Root() {
    static std::mutex mutex;
    static std::string* key = new std::string;
    static std::string* root = new std::string;
    const char* sim = std::getenv("ORVO_SIM_DIR");
    const char* tmp = std::getenv("TMPDIR");
    std::string now = std::string(sim ? sim : "") + '\0' + (tmp ? tmp : "");
    std::lock_guard lock(mutex);
    if (root->empty() || now != *key) {
        *key = std::move(now);
        *root = StateDirectory() + "/registry/HKLM";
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

std::string ValueFile(const std::string& dir, std::u16string_view name) { return dir + "/=" + Encode(name); }

// The directory of a subkey, or false for a malformed one.
bool KeyDirectory(std::u16string_view subkey, std::string& dir) {
    dir = Root();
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

bool MakeDirectories(const std::string& path) {
    if (IsDirectory(path)) return true;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return IsDirectory(path);
}

// ---- value files

constexpr uint32_t kValueMagic = 0x32565652;  // "RVV2"
constexpr size_t kHeaderBytes = 64;
constexpr size_t kSlotHeaderBytes = 16;
constexpr uint32_t kMinCapacity = 256;

struct FileHeader {
    uint32_t magic;
    uint32_t capacity;  // data bytes per slot, a multiple of 4
    uint32_t gone;      // 1: replaced or deleted; open the path again
    uint32_t current;   // the slot readers copy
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

class Mapping {
public:
    Mapping(int fd, uint8_t* base, size_t bytes) : fd_(fd), base_(base), bytes_(bytes) {}
    ~Mapping() {
        if (bytes_) ::munmap(base_, bytes_);
        if (fd_ >= 0) ::close(fd_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    FileHeader& Header() const { return *reinterpret_cast<FileHeader*>(base_); }
    SlotHeader& Slot(uint32_t i) const {
        return *reinterpret_cast<SlotHeader*>(base_ + kHeaderBytes + i * (kSlotHeaderBytes + Capacity()));
    }
    uint32_t* Words(uint32_t i) const { return reinterpret_cast<uint32_t*>(&Slot(i) + 1); }
    uint32_t Capacity() const { return Header().capacity; }
    bool Gone() const { return Load(Header().gone, std::memory_order_acquire) != 0; }

    // A lock whose holder died is taken over: the slot it was filling is not
    // current, so nothing it left half done is ever read.
    bool Lock() const {
        const int r = ::pthread_mutex_lock(&Header().lock);
        if (r == EOWNERDEAD) {
            ::pthread_mutex_consistent(&Header().lock);
            return true;
        }
        return r == 0;
    }
    void Unlock() const { ::pthread_mutex_unlock(&Header().lock); }

    // Fills the slot that is not current and makes it current (lock held).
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
    // value is measured but not copied); false when the file is gone.
    bool Read(uint32_t& type, uint32_t* words, size_t room, uint32_t& size) const {
        for (;;) {
            if (Gone()) return false;
            const uint32_t cur = Load(Header().current, std::memory_order_acquire) & 1u;
            const SlotHeader& slot = Slot(cur);
            const uint32_t seq = Load(slot.seq, std::memory_order_acquire);
            if (seq & 1u) continue;
            // Acquire loads: the number read after them is at least as new.
            type = Load(slot.type, std::memory_order_acquire);
            size = Load(slot.size, std::memory_order_acquire);
            if (size > Capacity()) continue;
            const size_t n = (size + 3) / 4;
            const uint32_t* from = Words(cur);
            if (n <= room)
                for (size_t i = 0; i < n; ++i) words[i] = Load(from[i], std::memory_order_acquire);
            if (Load(slot.seq) == seq) return !Gone();
        }
    }

private:
    int fd_;
    uint8_t* base_;
    size_t bytes_;
};

std::string TempPathBeside(const std::string& path) {
    static std::atomic<uint32_t> serial{0};
    return path.substr(0, path.rfind('/') + 1) + "~" + std::to_string(::getpid()) + "." +
           std::to_string(serial.fetch_add(1)) + ".tmp";
}

// Makes a complete value file beside `path` and puts it in place: linked when
// no file may be there yet (false with EEXIST when another process was first),
// renamed over the old one otherwise. No process ever sees it unfinished.
bool CreateFile(const std::string& path, uint32_t type, const void* data, size_t size, bool replace) {
    const uint32_t capacity = CapacityFor(size);
    const size_t bytes = FileBytes(capacity);
    const std::string tmp = TempPathBeside(path);
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    void* base = ok ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (base == MAP_FAILED) {
        ok = false;
    } else {
        auto* header = static_cast<FileHeader*>(base);
        header->magic = kValueMagic;
        header->capacity = capacity;
        pthread_mutexattr_t attr;
        ::pthread_mutexattr_init(&attr);
        ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        ok = ::pthread_mutex_init(&header->lock, &attr) == 0;
        ::pthread_mutexattr_destroy(&attr);
        Mapping m(-1, static_cast<uint8_t*>(base), 0);
        if (ok) m.WriteLocked(type, data, size);  // nobody else sees the file yet
        ::munmap(base, bytes);
    }
    if (::close(fd) != 0) ok = false;
    if (ok) {
        if (replace) {
            ok = ::rename(tmp.c_str(), path.c_str()) == 0;
        } else {
            ok = ::link(tmp.c_str(), path.c_str()) == 0;
            const int e = errno;
            ::unlink(tmp.c_str());
            errno = e;
            return ok;
        }
    }
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// A file of an earlier layout (the type word and the data) is brought to this
// one, keeping its value.
bool Convert(int fd, const std::string& path) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        at += n;
    }
    if (bytes.size() < 4) return false;
    const uint32_t type = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return CreateFile(path, type, bytes.data() + 4, bytes.size() - 4, true);
}

std::shared_ptr<Mapping> OpenMapping(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st;
        uint32_t head[2] = {};
        const bool current = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= kHeaderBytes &&
                             ::pread(fd, head, sizeof head, 0) == sizeof head && head[0] == kValueMagic &&
                             static_cast<size_t>(st.st_size) >= FileBytes(head[1]);
        if (!current) {
            const bool converted = Convert(fd, path);
            ::close(fd);
            if (!converted) return nullptr;
            continue;
        }
        const size_t bytes = FileBytes(head[1]);
        void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        return std::make_shared<Mapping>(fd, static_cast<uint8_t*>(base), bytes);
    }
    return nullptr;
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

std::shared_ptr<Mapping> FindMapping(const std::string& path) {
    MappingCache& c = Mappings();
    {
        std::lock_guard lock(c.mutex);
        auto it = c.files.find(path);
        if (it != c.files.end()) {
            if (!it->second->Gone()) return it->second;
            c.files.erase(it);
        }
    }
    std::shared_ptr<Mapping> m = OpenMapping(path);
    if (!m) return nullptr;
    std::lock_guard lock(c.mutex);
    auto [it, added] = c.files.try_emplace(path, m);
    if (!added) it->second = m;
    return m;
}

void ForgetMapping(const std::string& path) {
    MappingCache& c = Mappings();
    std::lock_guard lock(c.mutex);
    c.files.erase(path);
}

// Reads a value into `out`, which keeps its room from one read to the next.
bool ReadValue(const std::string& dir, std::u16string_view name, RegValue& out) {
    const std::string path = ValueFile(dir, name);
    uint32_t small[256];
    std::vector<uint32_t> large;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::shared_ptr<Mapping> m = FindMapping(path);
        if (!m) return false;
        uint32_t* words = small;
        size_t room = std::size(small);
        if (m->Capacity() / 4 > room) {
            large.resize(m->Capacity() / 4);
            words = large.data();
            room = large.size();
        }
        uint32_t size = 0;
        if (!m->Read(out.type, words, room, size)) continue;
        out.data.resize(size);
        if (size) std::memcpy(out.data.data(), words, size);
        return true;
    }
    return false;
}

bool WriteValue(const std::string& dir, std::u16string_view name, uint32_t type, const void* data, size_t size) {
    const std::string path = ValueFile(dir, name);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::shared_ptr<Mapping> m = FindMapping(path);
        if (!m) {
            if (CreateFile(path, type, data, size, false)) return true;
            if (errno == EEXIST) continue;
            return false;
        }
        if (!m->Lock()) return false;
        if (m->Gone()) {
            m->Unlock();
            continue;
        }
        bool ok = true;
        if (size <= m->Capacity()) {
            m->WriteLocked(type, data, size);
        } else {
            ok = CreateFile(path, type, data, size, true);
            if (ok) Store(m->Header().gone, 1, std::memory_order_release);
        }
        m->Unlock();
        if (!ok) return false;
        if (size > m->Capacity()) ForgetMapping(path);
        return true;
    }
    return false;
}

// Removes a value file so that no process reads it any longer from a mapping
// it still holds.
bool RemoveValueFile(const std::string& path) {
    std::shared_ptr<Mapping> m = FindMapping(path);
    bool removed = false;
    if (m && m->Lock()) {
        Store(m->Header().gone, 1, std::memory_order_release);
        removed = ::unlink(path.c_str()) == 0;
        m->Unlock();
    } else {
        removed = ::unlink(path.c_str()) == 0;
    }
    ForgetMapping(path);
    return removed;
}

uint32_t TypeMask(uint32_t type) {
    switch (type) {
    case 0:
        return 0x01;  // REG_NONE
    case 1:
        return 0x02;  // REG_SZ
    case 2:
        return 0x04;  // REG_EXPAND_SZ
    case 3:
        return 0x08;  // REG_BINARY
    case 4:
        return 0x10;  // REG_DWORD
    case 7:
        return 0x20;  // REG_MULTI_SZ
    case 11:
        return 0x40;  // REG_QWORD
    default:
        return 0;
    }
}

bool Unlinked(int dirFd) {
    struct stat st;
    return ::fstat(dirFd, &st) != 0 || st.st_nlink == 0;
}

// The key folders this process has opened, kept open by path: a key is opened
// again without walking its path, and a folder that was deleted (no links
// left) is looked up afresh. They stay open for the life of the process.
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
    int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && create && MakeDirectories(dir)) fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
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
        if (!ReadValue(dir_, valueName, v)) return platform::kErrorFileNotFound;
        if (!(typeRestriction & TypeMask(v.type))) return platform::kErrorUnsupportedType;
        // A binary value read through a DWORD or QWORD restriction must have that size.
        const uint32_t r = typeRestriction & kRrfRtAny;
        if (v.type == platform::kRegBinary &&
            ((r == kRrfRtDword && v.data.size() != 4) || (r == kRrfRtQword && v.data.size() != 8)))
            return kErrorDatatypeMismatch;
        const uint32_t needed = static_cast<uint32_t>(v.data.size());
        if (data && size < needed) {
            size = needed;
            if (type) *type = v.type;
            return platform::kErrorMoreData;
        }
        if (data && needed) std::memcpy(data, v.data.data(), needed);
        size = needed;
        if (type) *type = v.type;
        return platform::kErrorSuccess;
    }

    long SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size) override {
        const std::u16string valueName = FromNullable(name);
        long error = 0;
        if (Fails(Op::RegSetValue, valueName, &error)) return error ? error : platform::kErrorAccessDenied;
        if (size && !data) return platform::kErrorInvalidParameter;
        if (Deleted()) return kErrorKeyDeleted;
        if (!WriteValue(dir_, valueName, type, data, size)) return platform::kErrorAccessDenied;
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

}  // namespace

long RegOpenKey(const char16_t* subkey, bool create, std::unique_ptr<platform::RegistryKey>& out) {
    const std::u16string name = FromNullable(subkey);
    long error = 0;
    if (Fails(create ? Op::RegCreateKey : Op::RegOpenKey, name, &error))
        return error ? error : platform::kErrorAccessDenied;
    std::string dir;
    if (!KeyDirectory(name, dir)) return platform::kErrorInvalidParameter;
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

}  // namespace

void SetValue(std::u16string_view key, std::u16string_view name, uint32_t type, const void* data, size_t size) {
    const std::string dir = DirOrThrowAway(key);
    if (dir.empty() || !detail::MakeDirectories(dir)) return;
    detail::WriteValue(dir, name, type, data, size);
}

void SetDword(std::u16string_view key, std::u16string_view name, uint32_t value) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    SetValue(key, name, platform::kRegDword, b, 4);
}

void SetBinary(std::u16string_view key, std::u16string_view name, const std::vector<uint8_t>& data) {
    SetValue(key, name, platform::kRegBinary, data.data(), data.size());
}

void SetString(std::u16string_view key, std::u16string_view name, std::u16string_view text) {
    std::u16string s(text);
    SetValue(key, name, platform::kRegSz, s.c_str(), (s.size() + 1) * sizeof(char16_t));
}

std::optional<RegValue> GetValue(std::u16string_view key, std::u16string_view name) {
    const std::string dir = DirOrThrowAway(key);
    RegValue v;
    if (dir.empty() || !detail::ReadValue(dir, name, v)) return std::nullopt;
    return v;
}

bool DeleteValue(std::u16string_view key, std::u16string_view name) {
    const std::string dir = DirOrThrowAway(key);
    return !dir.empty() && detail::RemoveValueFile(detail::ValueFile(dir, name));
}

bool DeleteKey(std::u16string_view key) {
    const std::string dir = DirOrThrowAway(key);
    if (dir.empty() || key.empty()) return false;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (!n.empty() && n[0] == '=') detail::RemoveValueFile(it->path().string());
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
    if (!dir.empty()) detail::MakeDirectories(dir);
}

void ExitDuringWrite(std::u16string_view key, std::u16string_view name, const std::vector<uint8_t>& data) {
    const std::string dir = DirOrThrowAway(key);
    std::shared_ptr<detail::Mapping> m = dir.empty() ? nullptr : detail::FindMapping(detail::ValueFile(dir, name));
    if (m && m->Lock()) {
        const uint32_t next = detail::Load(m->Header().current) ^ 1u;
        detail::Store(m->Slot(next).seq, detail::Load(m->Slot(next).seq) | 1u);
        uint32_t* words = m->Words(next);
        for (size_t i = 0; i < std::min<size_t>(data.size() / 8, m->Capacity() / 4); ++i) detail::Store(words[i], ~0u);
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

uint32_t RegValue::Dword() const {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i) v |= static_cast<uint32_t>(data[i]) << (8 * i);
    return v;
}

std::u16string RegValue::String() const {
    std::u16string s;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (!c) break;
        s.push_back(c);
    }
    return s;
}

}  // namespace orvo::sim
