// The functions of the output templates (KPrintFuncMap in printer.h), their
// display tables, and the parsers of the time parameter.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "util/errors/error.h"

namespace quelby::cli::utils {

using TimePoint = std::chrono::system_clock::time_point;

// "YYYY-MM-DDTHH:MM" read as UTC (the hour may have one digit); "Time is not
// specified." for the empty text, "Unable to parse the input time: %s." for
// any other text that is no such date.
std::pair<std::optional<TimePoint>, util::errors::Error> ParseTimeFromString(const std::string& s);
// The same as milliseconds since the epoch.
std::pair<std::optional<int64_t>, util::errors::Error> ParseTimeMsecsFromString(const std::string& s);

// "  ENG-<id>" padded to labelWidth - 4 columns and ": ", then the note,
// wrapped at white space to lineWidth; later lines are indented as far as
// the label. Empty when an argument is missing or labelWidth is below 12.
std::string FormatReleaseNote(const std::string* id, const std::string* note, int64_t labelWidth, int64_t lineWidth);

// The external name of a disk-reserving component ("zorrel"); empty for a
// number the table lacks.
std::string ComponentName(int64_t component);

// "1 day 2 hours 3 minutes and 4 seconds"; "0 seconds" for none.
std::string GetPrettyDuration(const int64_t* secs);

}  // namespace quelby::cli::utils
