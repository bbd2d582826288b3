// Generated cases for the Go-compatible layers and our answers to them.
//
// A case is a list of byte strings: its kind ("t" template, "f" fmt, "j"
// JSON, "g" flags) and its fields, as goref.go reads them. The generators
// are pure functions of (area, seed, index), so any case replays from the
// two numbers printed with it. Single-threaded; nothing here keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace goref {

using Case = std::vector<std::string>;
using Answer = std::vector<std::string>;

enum class Area { kTemplate, kFmt, kJson, kFlag };
const char* AreaName(Area a);

// The case of that area for (seed, index).
Case Generate(Area area, uint64_t seed, uint64_t index);

// Fixed cases of that area: shapes the generators write rarely, each once.
std::vector<Case> Table(Area area);

// Our libraries' answer, in the shape goref.go gives Go's.
Answer Ours(const Case& c);

// One line of the exchange format: hex fields separated by tabs.
std::string EncodeLine(const std::vector<std::string>& fields);
bool DecodeLine(const std::string& line, std::vector<std::string>* fields);

// A readable form of a case or an answer for failure messages (Go-quoted).
std::string Show(const std::vector<std::string>& fields);

}  // namespace goref
