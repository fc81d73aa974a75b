#include "platform/sim/sim_json.h"
#include "platform/sim/sim_internal.h"

#include <charconv>
#include <cmath>

namespace orvo::sim::json {

namespace {

// Deep enough for any machine file, shallow enough that a hostile one cannot
// exhaust the stack.
constexpr int kMaxDepth = 64;

class Parser {
public:
    Parser(std::string_view text, std::string* error) : text_(text), error_(error) {}

    std::optional<Value> Document() {
        SkipSpace();
        std::optional<Value> v = Any(0);
        if (!v) return std::nullopt;
        SkipSpace();
        if (pos_ != text_.size()) return Fail("unexpected text after the end of the document");
        return v;
    }

private:
    std::nullopt_t Fail(const std::string& what) {
        if (error_ && error_->empty()) {
            size_t line = 1, column = 1;
            for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
                if (text_[i] == '\n') {
                    ++line;
                    column = 1;
                } else {
                    ++column;
                }
            }
            *error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
        }
        return std::nullopt;
    }

    void SkipSpace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    bool Take(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    std::optional<Value> Any(int depth) {
        if (depth > kMaxDepth) return Fail("nested too deeply");
        if (pos_ >= text_.size()) return Fail("unexpected end of the document");
        const char c = text_[pos_];
        if (c == '{') return ObjectValue(depth);
        if (c == '[') return ArrayValue(depth);
        if (c == '"') {
            std::string s;
            if (!String(s)) return std::nullopt;
            return Value(std::move(s));
        }
        if (Take("true")) return Value(true);
        if (Take("false")) return Value(false);
        if (Take("null")) return Value();
        if (c == '-' || (c >= '0' && c <= '9')) return Number();
        return Fail(std::string("unexpected character '") + c + "'");
    }

    std::optional<Value> Number() {
        const size_t start = pos_;
        if (text_[pos_] == '-') ++pos_;
        auto digits = [&] {
            const size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            return pos_ > from;
        };
        if (!digits()) return Fail("a number needs digits");
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!digits()) return Fail("a number needs digits after its decimal point");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!digits()) return Fail("a number needs digits in its exponent");
        }
        double value = 0.0;
        const auto r = std::from_chars(text_.data() + start, text_.data() + pos_, value);
        if (r.ec != std::errc() || !std::isfinite(value)) {
            pos_ = start;
            return Fail("number out of range");
        }
        return Value(value);
    }

    bool Hex4(uint32_t& out) {
        if (pos_ + 4 > text_.size()) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            out <<= 4;
            if (h >= '0' && h <= '9')
                out |= static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                out |= static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                out |= static_cast<uint32_t>(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool String(std::string& out) {
        ++pos_;  // the opening quote
        for (;;) {
            if (pos_ >= text_.size()) return (Fail("a string is not closed"), false);
            const char c = text_[pos_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return (Fail("control character in a string"), false);
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= text_.size()) return (Fail("a string is not closed"), false);
            const char e = text_[pos_++];
            switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                uint32_t c1 = 0;
                if (!Hex4(c1)) return (Fail("bad \\u escape"), false);
                if (c1 >= 0xD800 && c1 < 0xDC00) {
                    uint32_t c2 = 0;
                    if (Take("\\u") && Hex4(c2) && c2 >= 0xDC00 && c2 < 0xE000) {
                        c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                    } else {
                        return (Fail("a lone surrogate in a \\u escape"), false);
                    }
                } else if (c1 >= 0xDC00 && c1 < 0xE000) {
                    return (Fail("a lone surrogate in a \\u escape"), false);
                }
                detail::AppendUtf8(out, c1);
                break;
            }
            default:
                return (Fail("bad escape in a string"), false);
            }
        }
    }

    std::optional<Value> ArrayValue(int depth) {
        ++pos_;
        Value array = Value::Array();
        SkipSpace();
        if (Take("]")) return array;
        for (;;) {
            SkipSpace();
            std::optional<Value> item = Any(depth + 1);
            if (!item) return std::nullopt;
            array.Push(std::move(*item));
            SkipSpace();
            if (Take("]")) return array;
            if (!Take(",")) return Fail("expected ',' or ']' in an array");
        }
    }

    std::optional<Value> ObjectValue(int depth) {
        ++pos_;
        Value object = Value::Object();
        SkipSpace();
        if (Take("}")) return object;
        for (;;) {
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a member name in quotes");
            std::string name;
            if (!String(name)) return std::nullopt;
            SkipSpace();
            if (!Take(":")) return Fail("expected ':' after a member name");
            SkipSpace();
            std::optional<Value> member = Any(depth + 1);
            if (!member) return std::nullopt;
            object.Set(name, std::move(*member));
            SkipSpace();
            if (Take("}")) return object;
            if (!Take(",")) return Fail("expected ',' or '}' in an object");
        }
    }

    std::string_view text_;
    std::string* error_;
    size_t pos_ = 0;
};

void WriteString(std::string& out, const std::string& s) {
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void WriteNumber(std::string& out, double n) {
    char buffer[64];
    // The shortest text that reads back as the same double.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}

bool Flat(const Value& v) {
    if (!v.IsArray() || v.Items().size() > 16) return false;
    for (const Value& item : v.Items())
        if (!item.IsNumber() && !item.IsBool() && !item.IsNull()) return false;
    return true;
}

void WriteValue(std::string& out, const Value& v, int indent) {
    const std::string pad(static_cast<size_t>(indent + 2), ' ');
    switch (v.type()) {
    case Value::Type::Null:
        out += "null";
        break;
    case Value::Type::Bool:
        out += v.AsBool() ? "true" : "false";
        break;
    case Value::Type::Number:
        WriteNumber(out, v.AsNumber());
        break;
    case Value::Type::String:
        WriteString(out, v.AsString());
        break;
    case Value::Type::Array:
        if (v.Items().empty()) {
            out += "[]";
        } else if (Flat(v)) {
            out.push_back('[');
            for (size_t i = 0; i < v.Items().size(); ++i) {
                if (i) out += ", ";
                WriteValue(out, v.Items()[i], indent);
            }
            out.push_back(']');
        } else {
            out += "[\n";
            for (size_t i = 0; i < v.Items().size(); ++i) {
                out += pad;
                WriteValue(out, v.Items()[i], indent + 2);
                out += i + 1 < v.Items().size() ? ",\n" : "\n";
            }
            out += std::string(static_cast<size_t>(indent), ' ') + "]";
        }
        break;
    case Value::Type::Object:
        if (v.Members().empty()) {
            out += "{}";
            break;
        }
        out += "{\n";
        for (size_t i = 0; i < v.Members().size(); ++i) {
            out += pad;
            WriteString(out, v.Members()[i].first);
            out += ": ";
            WriteValue(out, v.Members()[i].second, indent + 2);
            out += i + 1 < v.Members().size() ? ",\n" : "\n";
        }
        out += std::string(static_cast<size_t>(indent), ' ') + "}";
        break;
    }
}

}  // namespace

Value::Value(float n) : type_(Type::Number) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    std::from_chars(buffer, r.ptr, number_);
}

Value& Value::Set(std::string_view name, Value v) {
    for (Member& m : members_) {
        if (m.first == name) {
            m.second = std::move(v);
            return m.second;
        }
    }
    members_.emplace_back(std::string(name), std::move(v));
    return members_.back().second;
}

const Value* Value::Find(std::string_view name) const {
    for (const Member& m : members_)
        if (m.first == name) return &m.second;
    return nullptr;
}

bool operator==(const Value& a, const Value& b) {
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
    case Value::Type::Null:
        return true;
    case Value::Type::Bool:
        return a.bool_ == b.bool_;
    case Value::Type::Number:
        return a.number_ == b.number_;
    case Value::Type::String:
        return a.string_ == b.string_;
    case Value::Type::Array:
        return a.items_ == b.items_;
    case Value::Type::Object:
        return a.members_ == b.members_;
    }
    return false;
}

std::optional<Value> Parse(std::string_view text, std::string* error) {
    if (error) error->clear();
    return Parser(text, error).Document();
}

std::string Write(const Value& value) {
    std::string out;
    WriteValue(out, value, 0);
    out.push_back('\n');
    return out;
}

}  // namespace orvo::sim::json
