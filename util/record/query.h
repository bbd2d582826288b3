// URL query text from a record's fields (BuildQueryParams) and the URL escapes.
#pragma once

#include <string>
#include <string_view>

#include "util/record/record.h"

namespace record {

// Query text of a record, without "?": fields by JSON name, embedded records
// (by value) as if their fields were the outer record's, bools/ints/texts
// always, optionals when present, lists one pair per element, names sorted.
// A field kind the builder does not serve is a programming error and stops
// the program through the fatal handler.
std::string BuildQueryParams(const RecordInfo& info, const void* rec);

template <class T>
std::string BuildQueryParams(const T& rec) {
  return BuildQueryParams(T::Info(), &rec);
}

// Go's url.QueryEscape: letters, digits, "-_.~" kept, blank as "+".
std::string QueryEscape(std::string_view s);
// Go's url.PathEscape: one path segment ("/" and "?" escaped, blank as "%20").
std::string PathEscape(std::string_view s);

// Called for programming errors of the record runtime; must not return.
// Default: the message on standard error, exit code 255.
using FatalHandler = void (*)(const std::string& message);
void SetFatalHandler(FatalHandler h);
[[noreturn]] void Fatal(const std::string& message);

// Verbose log hook (level, line) for the runtime's detail lines; none by default.
using VerboseLogger = void (*)(int level, const std::string& line);
void SetVerboseLogger(VerboseLogger l);

}  // namespace record
