// The simulated drives held in this process's memory, for the fuzz build, in
// place of the folders below the state folder (the file calls of
// sim_files.cpp). On disk every file opened costs a path mapped, a lookup
// without regard to case and a walk of its folders one component at a time,
// more than the library's own reading of a preset.
//
// A caller of the platform's file calls sees what it sees on disk: names
// compared without regard to case, a path with an empty leaf, a "." or ".."
// component or a name of more than 255 bytes found nowhere, only regular
// files opened, copied, moved onto or replaced (a FIFO or a folder in a
// preset's place is refused at once), a file still open after it was deleted
// or replaced keeping its bytes, the failure rules asked as on disk. A path
// without a drive letter names nothing here. Held under one mutex.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_memory.h"

namespace orvo::sim {

namespace detail {

namespace {

struct Bytes {
    std::vector<uint8_t> data;
};

struct Node {
    enum Kind { Folder, File, Special } kind = Folder;
    std::map<std::u16string, std::shared_ptr<Node>, std::less<>> children;  // Folder: by folded name
    std::shared_ptr<Bytes> bytes;                                           // File
};

struct Drives {
    std::mutex mutex;
    Node root;  // its children are the drives, by folded letter; every drive exists
};

Drives& D() {
    static Drives* d = new Drives;
    return *d;
}

std::shared_ptr<Node> NewFile() {
    auto n = std::make_shared<Node>();
    n->kind = Node::File;
    n->bytes = std::make_shared<Bytes>();
    return n;
}

// The folded components of a Windows path, its drive letter first; false for
// a path without a drive letter, an empty leaf, or a "." or ".." component.
// Each component is made once from a folded copy of the whole path: a preset's
// path has components of fifty characters, and growing each one character at
// a time was a tenth of a preset call.
bool Components(std::u16string_view path, std::vector<std::u16string>& parts) {
    parts.clear();
    if (path.size() < 2 || path[1] != u':' ||
        !((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        return false;
    std::u16string folded(path);
    for (char16_t& c : folded) c = FoldUnit(c);
    parts.reserve(8);
    parts.emplace_back(1, folded[0]);
    size_t begin = 2;
    for (size_t i = 2; i <= folded.size(); ++i) {
        if (i < folded.size() && folded[i] != u'\\' && folded[i] != u'/') continue;
        const std::u16string_view part = std::u16string_view(folded).substr(begin, i - begin);
        begin = i + 1;
        if (part.empty()) continue;
        if (part == u"." || part == u"..") return false;
        // As on the disk beneath: a name of more than 255 bytes names nothing.
        size_t bytes = 0;
        for (const char16_t c : part) bytes += c < 0x80 ? 1 : c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
        if (bytes > 255) return false;
        parts.emplace_back(part);
    }
    // A path that ends in a separator names no file.
    const char16_t last = path.back();
    return parts.size() > 1 && last != u'\\' && last != u'/';
}

// The folder that holds the path's leaf (mutex held); null when a folder on
// the way is missing or is no folder, unless `create` makes them.
Node* ParentLocked(const std::vector<std::u16string>& parts, bool create) {
    Node* at = &D().root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = at->children.find(parts[i]);
        if (it != at->children.end() && it->second->kind != Node::Folder) {
            if (!create) return nullptr;
            at->children.erase(it);
            it = at->children.end();
        }
        if (it == at->children.end()) {
            // The drives exist without being made.
            if (!create && i > 0) return nullptr;
            it = at->children.emplace(parts[i], std::make_shared<Node>()).first;
        }
        at = it->second.get();
    }
    return at;
}

std::shared_ptr<Node> EntryLocked(Node* parent, const std::u16string& leaf) {
    if (!parent) return nullptr;
    const auto it = parent->children.find(leaf);
    return it == parent->children.end() ? nullptr : it->second;
}

class MemoryFile final : public platform::File {
public:
    MemoryFile(std::shared_ptr<Bytes> bytes, bool read, bool write, std::u16string path)
        : bytes_(std::move(bytes)), read_(read), write_(write), path_(std::move(path)) {}

    bool Seek(int64_t offsetFromStart) override {
        if (!open_ || Fails(Op::FileSeek, path_) || offsetFromStart < 0) return false;
        position_ = static_cast<uint64_t>(offsetFromStart);
        return true;
    }
    size_t Read(void* buffer, size_t bytes) override {
        if (!open_ || Fails(Op::FileRead, path_) || !read_) return 0;
        std::lock_guard lock(D().mutex);
        const std::vector<uint8_t>& data = bytes_->data;
        if (position_ >= data.size()) return 0;
        const size_t n = std::min<uint64_t>(bytes, data.size() - position_);
        std::memcpy(buffer, data.data() + position_, n);
        position_ += n;
        return n;
    }
    size_t Write(const void* buffer, size_t bytes) override {
        if (!open_ || Fails(Op::FileWrite, path_) || !write_) return 0;
        std::lock_guard lock(D().mutex);
        std::vector<uint8_t>& data = bytes_->data;
        if (data.size() < position_ + bytes) data.resize(position_ + bytes);
        if (bytes) std::memcpy(data.data() + position_, buffer, bytes);
        position_ += bytes;
        return bytes;
    }
    bool Flush() override { return open_ && !Fails(Op::FileFlush, path_); }
    bool Close() override {
        if (!open_) return false;
        open_ = false;
        return !Fails(Op::FileClose, path_);
    }

private:
    std::shared_ptr<Bytes> bytes_;
    bool read_, write_;
    std::u16string path_;
    uint64_t position_ = 0;
    bool open_ = true;
};

}  // namespace

std::unique_ptr<platform::File> OpenFile(const char16_t* path, const char* mode) {
    if (!path || !mode) return nullptr;
    if (Fails(Op::OpenFile, path)) return nullptr;
    const std::string_view m(mode);
    bool read = false, write = false, create = false;
    if (m == "rb")
        read = true;
    else if (m == "rb+" || m == "r+b")
        read = write = true;
    else if (m == "wb")
        write = create = true;
    else if (m == "wb+" || m == "w+b")
        read = write = create = true;
    else
        return nullptr;
    std::vector<std::u16string> parts;
    if (!Components(path, parts)) return nullptr;
    std::lock_guard lock(D().mutex);
    Node* parent = ParentLocked(parts, false);
    if (!parent) return nullptr;
    std::shared_ptr<Node> entry = EntryLocked(parent, parts.back());
    if (entry && entry->kind != Node::File) return nullptr;
    if (!entry) {
        if (!create) return nullptr;
        entry = NewFile();
        parent->children.emplace(parts.back(), entry);
    } else if (create) {
        entry->bytes->data.clear();
    }
    return std::make_unique<MemoryFile>(entry->bytes, read, write, path);
}

platform::CreateDirectoryResult CreateDirectory(const char16_t* path) {
    if (!path || Fails(Op::CreateDirectory, path)) return platform::CreateDirectoryResult::Failed;
    std::vector<std::u16string> parts;
    if (!Components(path, parts)) return platform::CreateDirectoryResult::Failed;
    std::lock_guard lock(D().mutex);
    Node* parent = ParentLocked(parts, false);
    if (!parent) return platform::CreateDirectoryResult::Failed;
    if (!parent->children.emplace(parts.back(), std::make_shared<Node>()).second)
        return platform::CreateDirectoryResult::AlreadyExists;
    return platform::CreateDirectoryResult::Created;
}

bool CopyFile(const char16_t* from, const char16_t* to, bool failIfExists) {
    if (!from || !to || Fails(Op::CopyFile, {std::u16string_view(from), std::u16string_view(to)})) return false;
    std::vector<std::u16string> src, dst;
    if (!Components(from, src) || !Components(to, dst)) return false;
    std::lock_guard lock(D().mutex);
    const std::shared_ptr<Node> in = EntryLocked(ParentLocked(src, false), src.back());
    if (!in || in->kind != Node::File) return false;
    Node* folder = ParentLocked(dst, false);
    if (!folder) return false;
    std::shared_ptr<Node> out = EntryLocked(folder, dst.back());
    if (out && (failIfExists || out->kind != Node::File)) return false;
    if (!out) {
        out = NewFile();
        folder->children.emplace(dst.back(), out);
    }
    if (out != in) out->bytes->data = in->bytes->data;
    return true;
}

bool DeleteFile(const char16_t* path) {
    if (!path || Fails(Op::DeleteFile, path)) return false;
    std::vector<std::u16string> parts;
    if (!Components(path, parts)) return false;
    std::lock_guard lock(D().mutex);
    Node* parent = ParentLocked(parts, false);
    const std::shared_ptr<Node> entry = EntryLocked(parent, parts.back());
    // Files go, and whatever else is no folder; folders stay.
    if (!entry || entry->kind == Node::Folder) return false;
    parent->children.erase(parts.back());
    return true;
}

bool CreateTemporaryFile(const char16_t* folder, std::u16string& path) {
    if (!folder || Fails(Op::CreateTemporaryFile, folder)) return false;
    std::u16string base(folder);
    while (!base.empty() && (base.back() == u'\\' || base.back() == u'/')) base.pop_back();
    const std::u16string made = base + u"\\" + ToUtf16(NewTemporaryName());
    std::vector<std::u16string> parts;
    if (!Components(made, parts)) return false;
    std::lock_guard lock(D().mutex);
    Node* parent = ParentLocked(parts, false);
    if (!parent || !parent->children.emplace(parts.back(), NewFile()).second) return false;
    path = made;
    return true;
}

bool MoveFileReplacing(const char16_t* from, const char16_t* to) {
    if (!from || !to || Fails(Op::MoveFile, {std::u16string_view(from), std::u16string_view(to)})) return false;
    std::vector<std::u16string> src, dst;
    if (!Components(from, src) || !Components(to, dst)) return false;
    std::lock_guard lock(D().mutex);
    Node* fromFolder = ParentLocked(src, false);
    Node* toFolder = ParentLocked(dst, false);
    if (!fromFolder || !toFolder) return false;
    const std::shared_ptr<Node> moved = EntryLocked(fromFolder, src.back());
    const std::shared_ptr<Node> replaced = EntryLocked(toFolder, dst.back());
    // Only a file moves, and only onto a file or nothing: a FIFO, a device or
    // a folder in the preset's place stays as it is.
    if (!moved || moved->kind != Node::File || (replaced && replaced->kind != Node::File)) return false;
    if (moved == replaced) return true;
    fromFolder->children.erase(src.back());
    toFolder->children[dst.back()] = moved;
    return true;
}

}  // namespace detail

// ---- what a harness puts on the drives

namespace drives {

namespace {

using detail::Components;
using detail::D;
using detail::Node;

// The entry's place, its folders made (mutex held); null for a path that names nothing.
Node* PlaceLocked(std::u16string_view path, std::vector<std::u16string>& parts) {
    if (!Components(path, parts)) return nullptr;
    return detail::ParentLocked(parts, true);
}

}  // namespace

void PutFile(std::u16string_view path, const uint8_t* data, size_t size) {
    std::vector<std::u16string> parts;
    std::lock_guard lock(D().mutex);
    Node* parent = PlaceLocked(path, parts);
    if (!parent) return;
    std::shared_ptr<Node>& entry = parent->children[parts.back()];
    if (!entry || entry->kind != Node::File) entry = detail::NewFile();
    entry->bytes->data.assign(data, data + size);
}

void PutFolder(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::lock_guard lock(D().mutex);
    Node* parent = PlaceLocked(path, parts);
    if (!parent) return;
    std::shared_ptr<Node>& entry = parent->children[parts.back()];
    if (!entry || entry->kind != Node::Folder) entry = std::make_shared<Node>();
}

void PutSpecial(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::lock_guard lock(D().mutex);
    Node* parent = PlaceLocked(path, parts);
    if (!parent) return;
    auto special = std::make_shared<Node>();
    special->kind = Node::Special;
    parent->children[parts.back()] = std::move(special);
}

bool Remove(std::u16string_view path) {
    std::vector<std::u16string> parts;
    if (!Components(path, parts)) return false;
    std::lock_guard lock(D().mutex);
    Node* parent = detail::ParentLocked(parts, false);
    return parent && parent->children.erase(parts.back()) > 0;
}

bool Exists(std::u16string_view path) {
    std::vector<std::u16string> parts;
    if (!Components(path, parts)) return false;
    std::lock_guard lock(D().mutex);
    return detail::EntryLocked(detail::ParentLocked(parts, false), parts.back()) != nullptr;
}

std::optional<std::vector<uint8_t>> ReadFile(std::u16string_view path) {
    std::vector<std::u16string> parts;
    if (!Components(path, parts)) return std::nullopt;
    std::lock_guard lock(D().mutex);
    const auto entry = detail::EntryLocked(detail::ParentLocked(parts, false), parts.back());
    if (!entry || entry->kind != Node::File) return std::nullopt;
    return entry->bytes->data;
}

}  // namespace drives

}  // namespace orvo::sim
