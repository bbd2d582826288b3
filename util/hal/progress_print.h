// The progress lines the firmware upgrades print on standard output.
#ifndef UTIL_HAL_PROGRESS_PRINT_H_
#define UTIL_HAL_PROGRESS_PRINT_H_

#include <iostream>
#include <string>

#include "glog/glog.h"

namespace util::hal {

// One line: the items joined by blanks.
template <class... A>
void PrintLine(const A&... items) {
  std::string line;
  ((line += (line.empty() ? "" : " ") + glog::Sprint(items)), ...);
  std::cout << line << "\n";
  std::cout.flush();
}

}  // namespace util::hal

#endif  // UTIL_HAL_PROGRESS_PRINT_H_
