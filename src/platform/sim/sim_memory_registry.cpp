// The registry held in this process's memory, for the fuzz build, in place of
// the registry on disk (sim_registry.cpp). A fuzz target is one process that
// reads and writes the store thousands of times a second; the file per value,
// its mapping and the path encoded at every key opened cost more than the
// library's own work there, and no second process ever reads these values.
//
// What a caller of the platform's registry sees is the same as on disk: names
// compared without regard to case and kept folded to lower case, a key made
// of empty, "." or ".." components refused, a key deleted while open answers
// "key deleted", a value read whole or not at all, the type restrictions and
// sizes of RegGetValueW, the library's writes logged. Held under one mutex, so
// a reader sees a value as it was before a write or after it.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace detail {

namespace {

constexpr size_t kWriteLogLimit = 65536;
// As on disk: no value a registry holds comes near it.
constexpr size_t kMaxValueBytes = 64u << 20;

struct KeyNode {
    std::map<std::u16string, std::shared_ptr<KeyNode>, std::less<>> subkeys;  // by folded name
    std::map<std::u16string, RegValue, std::less<>> values;                   // by folded name
    bool deleted = false;
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<KeyNode> root = std::make_shared<KeyNode>();
    std::deque<RegWrite> writes;
};

Registry& Reg() {
    static Registry* r = new Registry;
    return *r;
}

std::u16string Folded(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out) c = FoldUnit(c);
    return out;
}

// A subkey folded once, and its components as views into the folded text:
// every key opened is a path, and a string per component was most of an open.
struct KeyPath {
    std::u16string folded;
    std::vector<std::u16string_view> parts;
};

// The folded components of a subkey, or false for a malformed one.
bool Components(std::u16string_view subkey, KeyPath& path) {
    path.parts.clear();
    path.folded = Folded(subkey);
    if (subkey.empty()) return true;
    const std::u16string_view all(path.folded);
    size_t start = 0;
    for (;;) {
        const size_t end = all.find(u'\\', start);
        const std::u16string_view part = all.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        path.parts.push_back(part);
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

// The key's node (registry mutex held); null when a component is missing and
// `create` is false.
std::shared_ptr<KeyNode> KeyLocked(const std::vector<std::u16string_view>& parts, bool create) {
    std::shared_ptr<KeyNode> at = Reg().root;
    for (const std::u16string_view part : parts) {
        auto it = at->subkeys.find(part);
        if (it == at->subkeys.end()) {
            if (!create) return nullptr;
            it = at->subkeys.emplace(std::u16string(part), std::make_shared<KeyNode>()).first;
        }
        at = it->second;
    }
    return at;
}

std::shared_ptr<KeyNode> Find(std::u16string_view subkey, bool create) {
    KeyPath path;
    if (!Components(subkey, path)) return nullptr;
    std::lock_guard lock(Reg().mutex);
    return KeyLocked(path.parts, create);
}

void MarkDeleted(KeyNode& node) {
    node.deleted = true;
    for (auto& [name, child] : node.subkeys) MarkDeleted(*child);
}

class MemoryKey final : public platform::RegistryKey {
public:
    MemoryKey(std::shared_ptr<KeyNode> node, std::u16string subkey)
        : node_(std::move(node)), subkey_(std::move(subkey)) {}

    long GetValue(const char16_t* name, uint32_t typeRestriction, uint32_t* type, void* data, uint32_t& size) override {
        long error = 0;
        if (Fails(Op::RegGetValue, name ? std::u16string_view(name) : std::u16string_view(), &error))
            return error ? error : platform::kErrorAccessDenied;
        if ((typeRestriction & kRrfRtAny) == 0) return platform::kErrorInvalidParameter;
        FoldName(name);
        std::lock_guard lock(Reg().mutex);
        if (node_->deleted) return kErrorKeyDeleted;
        const auto it = node_->values.find(folded_);
        if (it == node_->values.end()) return platform::kErrorFileNotFound;
        const RegValue& v = it->second;
        return GiveValue(v, typeRestriction, type, data, size);
    }

    long SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size) override {
        long error = 0;
        if (Fails(Op::RegSetValue, name ? std::u16string_view(name) : std::u16string_view(), &error))
            return error ? error : platform::kErrorAccessDenied;
        if (size && !data) return platform::kErrorInvalidParameter;
        if (size > kMaxValueBytes) return platform::kErrorInvalidParameter;
        FoldName(name);
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard lock(Reg().mutex);
        if (node_->deleted) return kErrorKeyDeleted;
        RegValue& v = node_->values[folded_];
        v.type = type;
        v.data.assign(bytes, bytes + size);
        Registry& reg = Reg();
        reg.writes.push_back({subkey_, FromNullable(name), type, v.data});
        if (reg.writes.size() > kWriteLogLimit) reg.writes.pop_front();
        return platform::kErrorSuccess;
    }

private:
    // The name folded into a buffer the key keeps, so that a read of a name
    // already seen allocates nothing.
    void FoldName(const char16_t* name) {
        folded_.clear();
        if (name)
            for (const char16_t* c = name; *c; ++c) folded_.push_back(FoldUnit(*c));
    }

    std::shared_ptr<KeyNode> node_;
    std::u16string subkey_;
    std::u16string folded_;
};

}  // namespace

long RegOpenKey(const char16_t* subkey, bool create, std::unique_ptr<platform::RegistryKey>& out) {
    const std::u16string name = FromNullable(subkey);
    long error = 0;
    if (Fails(create ? Op::RegCreateKey : Op::RegOpenKey, name, &error))
        return error ? error : platform::kErrorAccessDenied;
    KeyPath path;
    if (!Components(name, path)) return platform::kErrorInvalidParameter;
    std::shared_ptr<KeyNode> node;
    {
        std::lock_guard lock(Reg().mutex);
        node = KeyLocked(path.parts, create);
    }
    if (!node) return platform::kErrorFileNotFound;
    out = std::make_unique<MemoryKey>(std::move(node), name);
    return platform::kErrorSuccess;
}

}  // namespace detail

// ---- the test API

namespace registry {

void SetValue(std::u16string_view key, std::u16string_view name, uint32_t type, const void* data, size_t size) {
    if (size > detail::kMaxValueBytes) return;
    detail::KeyPath path;
    auto& parts = path.parts;
    if (!detail::Components(key, path)) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard lock(detail::Reg().mutex);
    RegValue& v = detail::KeyLocked(parts, true)->values[detail::Folded(name)];
    v.type = type;
    v.data.assign(bytes, bytes + size);
}

std::optional<RegValue> GetValue(std::u16string_view key, std::u16string_view name) {
    detail::KeyPath path;
    auto& parts = path.parts;
    if (!detail::Components(key, path)) return std::nullopt;
    std::lock_guard lock(detail::Reg().mutex);
    const auto node = detail::KeyLocked(parts, false);
    if (!node) return std::nullopt;
    const auto it = node->values.find(detail::Folded(name));
    if (it == node->values.end()) return std::nullopt;
    return it->second;
}

bool DeleteValue(std::u16string_view key, std::u16string_view name) {
    detail::KeyPath path;
    auto& parts = path.parts;
    if (!detail::Components(key, path)) return false;
    std::lock_guard lock(detail::Reg().mutex);
    const auto node = detail::KeyLocked(parts, false);
    return node && node->values.erase(detail::Folded(name)) > 0;
}

bool DeleteKey(std::u16string_view key) {
    detail::KeyPath path;
    auto& parts = path.parts;
    if (key.empty() || !detail::Components(key, path)) return false;
    const std::u16string_view leaf = parts.back();
    parts.pop_back();
    std::lock_guard lock(detail::Reg().mutex);
    const auto parent = detail::KeyLocked(parts, false);
    if (!parent) return false;
    const auto it = parent->subkeys.find(leaf);
    if (it == parent->subkeys.end()) return false;
    detail::MarkDeleted(*it->second);
    parent->subkeys.erase(it);
    return true;
}

bool KeyExists(std::u16string_view key) { return detail::Find(key, false) != nullptr; }

void CreateKey(std::u16string_view key) { detail::Find(key, true); }

void ExitDuringWrite(std::u16string_view, std::u16string_view, const std::vector<uint8_t>&) {
    // Held in this process alone, the registry goes with it: nothing half written outlives it.
    ::_exit(0);
}

std::vector<std::u16string> ValueNames(std::u16string_view key) {
    std::vector<std::u16string> names;
    detail::KeyPath path;
    auto& parts = path.parts;
    if (!detail::Components(key, path)) return names;
    std::lock_guard lock(detail::Reg().mutex);
    if (const auto node = detail::KeyLocked(parts, false))
        for (const auto& [name, value] : node->values) names.push_back(name);
    return names;
}

std::vector<std::u16string> SubkeyNames(std::u16string_view key) {
    std::vector<std::u16string> names;
    detail::KeyPath path;
    auto& parts = path.parts;
    if (!detail::Components(key, path)) return names;
    std::lock_guard lock(detail::Reg().mutex);
    if (const auto node = detail::KeyLocked(parts, false))
        for (const auto& [name, child] : node->subkeys) names.push_back(name);
    return names;
}

std::vector<RegWrite> WriteLog() {
    std::lock_guard lock(detail::Reg().mutex);
    return {detail::Reg().writes.begin(), detail::Reg().writes.end()};
}

void ClearWriteLog() {
    std::lock_guard lock(detail::Reg().mutex);
    detail::Reg().writes.clear();
}

}  // namespace registry

}  // namespace orvo::sim
