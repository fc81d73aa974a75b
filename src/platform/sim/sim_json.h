// A small JSON reader and writer for the machine files of the simulated
// machine. The library carries no third-party code, so this is its own: objects
// keep their member order (a machine file reads top to bottom as written), and
// numbers are doubles, which hold every 32-bit value and every float exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo::sim::json {

class Value {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };
    using Member = std::pair<std::string, Value>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : type_(Type::Bool), bool_(b) {}
    Value(double n) : type_(Type::Number), number_(n) {}
    Value(int32_t n) : Value(static_cast<double>(n)) {}
    Value(uint32_t n) : Value(static_cast<double>(n)) {}
    Value(int64_t n) : Value(static_cast<double>(n)) {}
    Value(uint64_t n) : Value(static_cast<double>(n)) {}
    // The decimal a float was written as (0.8f is kept as 0.8, not 0.800000011920929).
    Value(float n);
    Value(std::string s) : type_(Type::String), string_(std::move(s)) {}
    Value(const char* s) : Value(std::string(s)) {}

    static Value Array() {
        Value v;
        v.type_ = Type::Array;
        return v;
    }
    static Value Object() {
        Value v;
        v.type_ = Type::Object;
        return v;
    }

    Type type() const { return type_; }
    bool IsNull() const { return type_ == Type::Null; }
    bool IsBool() const { return type_ == Type::Bool; }
    bool IsNumber() const { return type_ == Type::Number; }
    bool IsString() const { return type_ == Type::String; }
    bool IsArray() const { return type_ == Type::Array; }
    bool IsObject() const { return type_ == Type::Object; }

    bool AsBool() const { return bool_; }
    double AsNumber() const { return number_; }
    const std::string& AsString() const { return string_; }
    const std::vector<Value>& Items() const { return items_; }
    const std::vector<Member>& Members() const { return members_; }

    // Arrays.
    Value& Push(Value v) {
        items_.push_back(std::move(v));
        return items_.back();
    }
    // Objects: sets a member, replacing one of the same name.
    Value& Set(std::string_view name, Value v);
    // The member of that name, or null when there is none (or this is no object).
    const Value* Find(std::string_view name) const;

    friend bool operator==(const Value& a, const Value& b);

private:
    Type type_ = Type::Null;
    bool bool_ = false;
    double number_ = 0.0;
    std::string string_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

// Parses one JSON text; on failure returns nothing and describes the fault
// with its line and column.
std::optional<Value> Parse(std::string_view text, std::string* error);
// Writes the value with two-space indentation; short arrays of numbers stay on one line.
std::string Write(const Value& value);

}  // namespace orvo::sim::json
