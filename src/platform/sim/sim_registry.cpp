// The registry on disk: $ORVO_SIM_DIR/registry/HKLM/<key>/<key>/...
//
// A key is a directory, a value a file "=<name>" holding its type (4 bytes,
// little endian) and its data. Names are folded to lower case, because the
// registry compares them without regard to case, and every byte that could
// mean something to the file system is escaped as %XX, so no name can reach
// outside its key. A value is written to a temporary file and renamed over
// the old one: a reader in any process sees the old value or the new one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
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

std::string Root() { return StateDirectory() + "/registry/HKLM"; }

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
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return IsDirectory(path);
}

bool ReadValue(const std::string& dir, std::u16string_view name, RegValue& out) {
    const int fd = ::open(ValueFile(dir, name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    if (bytes.size() < 4) return false;
    out.type = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    out.data.assign(bytes.begin() + 4, bytes.end());
    return true;
}

// The temporary file sits in the key's own directory, so that the rename
// never crosses a file system.
bool WriteValue(const std::string& dir, std::u16string_view name, uint32_t type, const void* data, size_t size) {
    static std::atomic<uint32_t> serial{0};
    const std::string tmp =
        dir + "/~" + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1)) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<uint8_t> bytes(4 + size);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(type >> (8 * i));
    if (size) std::memcpy(bytes.data() + 4, data, size);
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), ValueFile(dir, name).c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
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

class SimKey final : public platform::RegistryKey {
public:
    SimKey(std::string dir, std::u16string subkey) : dir_(std::move(dir)), subkey_(std::move(subkey)) {}

    long GetValue(const char16_t* name, uint32_t typeRestriction, uint32_t* type, void* data, uint32_t& size) override {
        const std::u16string valueName = FromNullable(name);
        long error = 0;
        if (Fails(Op::RegGetValue, valueName, &error)) return error ? error : platform::kErrorAccessDenied;
        if ((typeRestriction & kRrfRtAny) == 0) return platform::kErrorInvalidParameter;
        if (!IsDirectory(dir_)) return kErrorKeyDeleted;
        RegValue v;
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
        if (!IsDirectory(dir_)) return kErrorKeyDeleted;
        if (!WriteValue(dir_, valueName, type, data, size)) return platform::kErrorAccessDenied;
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard lock(Log().mutex);
        Log().writes.push_back({subkey_, valueName, type, std::vector<uint8_t>(bytes, bytes + size)});
        if (Log().writes.size() > kWriteLogLimit) Log().writes.pop_front();
        return platform::kErrorSuccess;
    }

private:
    std::string dir_;
    std::u16string subkey_;
};

}  // namespace

long RegOpenKey(const char16_t* subkey, bool create, std::unique_ptr<platform::RegistryKey>& out) {
    const std::u16string name = FromNullable(subkey);
    long error = 0;
    if (Fails(create ? Op::RegCreateKey : Op::RegOpenKey, name, &error))
        return error ? error : platform::kErrorAccessDenied;
    std::string dir;
    if (!KeyDirectory(name, dir)) return platform::kErrorInvalidParameter;
    if (create) {
        if (!MakeDirectories(dir)) return platform::kErrorAccessDenied;
    } else if (!IsDirectory(dir)) {
        return platform::kErrorFileNotFound;
    }
    out = std::make_unique<SimKey>(std::move(dir), name);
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
    return !dir.empty() && ::unlink(detail::ValueFile(dir, name).c_str()) == 0;
}

bool DeleteKey(std::u16string_view key) {
    const std::string dir = DirOrThrowAway(key);
    if (dir.empty() || key.empty()) return false;
    std::error_code ec;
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
