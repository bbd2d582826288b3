// One generated case per operation of a client root, for sweeps over all
// operations: the call made without params, giving back the code of the
// Default record it returned (-1 when it returned none) and the error text.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/openapi/openapi.h"

namespace openapi::testing {

template <class Root>
struct SweepCase {
  const char* name;
  const char* method;
  const char* path;
  std::function<std::pair<int, std::string>(Root&)> call;
};

}  // namespace openapi::testing
