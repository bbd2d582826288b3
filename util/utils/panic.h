// Unrecoverable failures. There is no unwinding: Panic reports the failure
// the way the task panic handler does and ends the process through a FATAL
// line (exit code 255).
#ifndef UTIL_UTILS_PANIC_H_
#define UTIL_UTILS_PANIC_H_

#include <string_view>

namespace util::utils {

// Logs "Fatal error: <value>", a stack dump of at most 4096 bytes, flushes
// the logs and writes a FATAL line with the value.
[[noreturn]] void Panic(std::string_view value);

// Kept for the places that arm the handler at the top of a task; failures
// are reported where they are raised, so arming it is free.
inline void TaskPanicHandler() {}

}  // namespace util::utils

#endif  // UTIL_UTILS_PANIC_H_
