#include "platform/sim/sim_json.h"

#include <charconv>
#include <vector>

namespace orvo::sim::json {

namespace {

// Deep enough for any machine file, shallow enough that a hostile one costs
// nothing to refuse.
constexpr size_t kMaxDepth = 64;

// Builds the document through the library's event interface, which reports
// where a fault is and lets the nesting limit stop the reading early.
//
// The members and items of a container still open are kept apart, and the
// container is made when it closes, at its final size: an object of the
// library grown a member at a time copies every member it holds, the nested
// containers included (its names are const, so its members cannot move), which
// made a file's reading grow with its depth.
class Builder {
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    bool null() { return Put(nullptr); }
    bool boolean(bool b) { return Put(b); }
    bool number_integer(number_integer_t n) { return Put(n); }
    bool number_unsigned(number_unsigned_t n) { return Put(n); }
    bool number_float(number_float_t n, const string_t&) { return Put(n); }
    bool string(string_t& s) { return Put(std::move(s)); }
    bool binary(binary_t&) { return false; }  // JSON text has none
    bool start_object(std::size_t) { return Open(true); }
    bool key(string_t& k) {
        frames_[depth_ - 1].key = std::move(k);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t position, const std::string&, const Value::exception& e) {
        position_ = position;
        message_ = e.what();
        return false;
    }

    Value root;
    bool tooDeep = false;
    size_t position_ = 0;
    std::string message_;

private:
    struct Frame {
        bool object = false;
        std::vector<Value> items;
        std::vector<std::pair<std::string, Value>> members;
        std::string key;  // the name of the member whose value comes next
    };

    bool Put(Value v) {
        if (depth_ == 0) {
            root = std::move(v);
            return true;
        }
        Frame& top = frames_[depth_ - 1];
        if (!top.object) {
            top.items.push_back(std::move(v));
            return true;
        }
        // A repeated name replaces the earlier value, where that one stood.
        for (auto& [name, member] : top.members)
            if (name == top.key) {
                member = std::move(v);
                return true;
            }
        top.members.emplace_back(std::move(top.key), std::move(v));
        return true;
    }
    bool Open(bool object) {
        if (depth_ >= kMaxDepth) {
            tooDeep = true;
            return false;
        }
        if (frames_.size() == depth_) frames_.emplace_back();
        Frame& f = frames_[depth_++];  // a frame of an earlier container of this depth, emptied
        f.object = object;
        return true;
    }
    bool Close() {
        Frame& f = frames_[--depth_];
        Value v;
        if (f.object) {
            v = Value::object();
            auto& members = v.get_ref<Value::object_t&>();
            members.reserve(f.members.size());
            // Names are unique already: appended without the map's search.
            for (auto& [name, member] : f.members)
                static_cast<Value::object_t::Container&>(members).emplace_back(std::move(name), std::move(member));
            f.members.clear();
        } else {
            v = Value::array();
            v.get_ref<Value::array_t&>() = std::move(f.items);
            f.items.clear();  // a moved-from vector, made empty for certain
        }
        return Put(std::move(v));
    }

    std::vector<Frame> frames_;
    size_t depth_ = 0;  // containers open; frames_ beyond it are kept for their capacity
};

// Where the container that goes past the limit opens: the text before it is
// well-formed, so brackets outside strings tell the depth.
size_t TooDeepAt(std::string_view text) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

// "line L, column C: what", the position being the count of characters read
// up to and including the one at fault.
std::string Place(std::string_view text, size_t position, const std::string& what) {
    const size_t at = position ? std::min(position, text.size() + 1) - 1 : 0;
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1) + ": " + what;
}

// The library's message without its exception id and its own place, with
// the text it quotes from the file ('...') shortened.
std::string Description(const std::string& message) {
    std::string s = message;
    if (s.rfind("[json.exception.", 0) == 0) {
        const size_t close = s.find("] ");
        if (close != std::string::npos) s.erase(0, close + 2);
    }
    if (s.rfind("parse error", 0) == 0) {
        const size_t colon = s.find(": ");
        if (colon != std::string::npos) s.erase(0, colon + 2);
    }
    std::string out;
    for (size_t at = 0;;) {
        const size_t open = s.find('\'', at);
        const size_t close = open == std::string::npos ? open : s.rfind('\'');
        if (open == std::string::npos || close <= open) {
            out += s.substr(at);
            return out;
        }
        out += s.substr(at, open + 1 - at) + Shortened(std::string_view(s).substr(open + 1, close - open - 1)) + "'";
        at = close + 1;
    }
}

bool Flat(const Value& v) {
    if (!v.is_array() || v.size() > 16) return false;
    for (const Value& item : v)
        if (!item.is_number() && !item.is_boolean() && !item.is_null()) return false;
    return true;
}

void WriteScalar(std::string& out, const Value& v) {
    if (v.is_number_float()) {
        // The shortest text that reads back as the same double; whole values
        // without a decimal point, as the files have always had them. A
        // negative zero is written as 0: "-0" reads back as the integer 0, so
        // a file written again would differ, and both hold the same value.
        char buffer[64];
        const double d = v.get<double>();
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, d == 0.0 ? 0.0 : d);
        out.append(buffer, r.ptr);
        return;
    }
    out += v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

void WriteValue(std::string& out, const Value& v, int indent) {
    const std::string pad(static_cast<size_t>(indent + 2), ' ');
    if (v.is_array()) {
        if (v.empty()) {
            out += "[]";
        } else if (Flat(v)) {
            out.push_back('[');
            for (size_t i = 0; i < v.size(); ++i) {
                if (i) out += ", ";
                WriteScalar(out, v[i]);
            }
            out.push_back(']');
        } else {
            out += "[\n";
            for (size_t i = 0; i < v.size(); ++i) {
                out += pad;
                WriteValue(out, v[i], indent + 2);
                out += i + 1 < v.size() ? ",\n" : "\n";
            }
            out += std::string(static_cast<size_t>(indent), ' ') + "]";
        }
    } else if (v.is_object()) {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        size_t i = 0;
        for (const auto& [name, member] : v.items()) {
            out += pad;
            out += Value(name).dump(-1, ' ', false, Value::error_handler_t::replace);
            out += ": ";
            WriteValue(out, member, indent + 2);
            out += ++i < v.size() ? ",\n" : "\n";
        }
        out += std::string(static_cast<size_t>(indent), ' ') + "}";
    } else {
        WriteScalar(out, v);
    }
}

}  // namespace

std::string Shortened(std::string_view text) {
    constexpr size_t kKept = 40;
    if (text.size() <= kKept + 3) return std::string(text);
    size_t cut = kKept;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // inside a UTF-8 character
    return std::string(text.substr(0, cut)) + "...";
}

std::optional<Value> Parse(std::string_view text, std::string* error) {
    if (error) error->clear();
    Builder b;
    if (Value::sax_parse(text.begin(), text.end(), &b)) return std::move(b.root);
    if (error) {
        *error = b.tooDeep ? Place(text, TooDeepAt(text), "nested too deeply")
                           : Place(text, b.position_, Description(b.message_));
    }
    return std::nullopt;
}

std::string Write(const Value& value) {
    std::string out;
    WriteValue(out, value, 0);
    out.push_back('\n');
    return out;
}

Value Real(float n) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    double d = 0.0;
    std::from_chars(buffer, r.ptr, d);
    return d;
}

const Value* Find(const Value& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace orvo::sim::json
