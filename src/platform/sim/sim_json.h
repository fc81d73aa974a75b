// The JSON of machine files, read and written with nlohmann-json (the library
// the control tool uses too). Objects keep their member order, so a machine
// file reads top to bottom as it was written. On top of the library: faults
// named by line and column, a nesting limit, and the files' layout.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::sim::json {

using Value = nlohmann::ordered_json;

// Parses one JSON text; on failure returns nothing and describes the fault
// with its line and column ("line 2, column 9: ...").
std::optional<Value> Parse(std::string_view text, std::string* error);

// Two-space indentation; arrays of up to 16 numbers, booleans or nulls stay on
// one line.
std::string Write(const Value& value);

// The decimal a float was written as (0.8f is kept as 0.8, not 0.800000011920929).
Value Real(float n);

// Text of a file quoted in an error, cut after a few dozen characters (at a
// character boundary) and marked "...": an error names the token at fault,
// it does not repeat a token of thousands of digits.
std::string Shortened(std::string_view text);

// The member of that name, or null when there is none (or `object` is no object).
const Value* Find(const Value& object, std::string_view name);

}  // namespace orvo::sim::json
