#include "util/utils/panic.h"

#include <cstdlib>
#include <source_location>
#include <string>

#include "glog/glog.h"

namespace util::utils {

void Panic(std::string_view value) {
  glog::RunBeforeFatal();
  std::string stack = glog::Stacks(true);
  if (stack.size() > 4096) stack.resize(4096);
  glog::Error("Fatal error: ", std::string(value));
  glog::Error(stack);
  glog::Flush();
  glog::Fatal(std::string(value));
  std::abort();  // not reached: a FATAL line ends the process
}

}  // namespace util::utils
