/*
 * Turns compiler type names into readable ones and picks one component out of a qualified name.
 * The picker works from the right on a copy: each pass drops trailing template arguments, then
 * either returns the last component or cuts it off and moves one scope outwards.
 */
#include "open_util/base/type_name.h"

#include <cxxabi.h>

#include <cstdlib>

#include <glog/logging.h>

namespace tarvex {

std::string TypeName::GetDemangled(const char* mangled) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  CHECK_EQ(status, 0);
  std::string result(demangled);
  // The demangler allocates its result with malloc, so it is copied and then released with free.
  free(demangled);
  return result;
}

std::string TypeName::GetDemangledBase(const std::string& name,
                                       const std::string& prefix,
                                       int32_t levels) {
  std::string w = name;
  while (true) {
    const size_t last_close = w.rfind('>');
    size_t last_scope = w.rfind("::");
    if (last_close != std::string::npos &&
        (last_scope == std::string::npos || last_close > last_scope)) {
      size_t trim_index = std::string::npos;
      int depth = 0;
      // Walks back to the matching '<', counting nested pairs, so "Foo<std::vector<int> >" is cut
      // to "Foo".
      for (size_t i = last_close; i-- > 0;) {
        if (w[i] == '>') {
          ++depth;
        } else if (w[i] == '<') {
          if (depth == 0) {
            trim_index = i;
            break;
          }
          --depth;
        }
      }
      CHECK_NE(trim_index, std::string::npos) << name;
      w.resize(trim_index);
      last_scope = w.rfind("::");
    }
    // When the scopes run out before the levels do, the outermost component is the answer.
    if (last_scope == std::string::npos) break;
    if (levels == 0) {
      w = w.substr(last_scope + 2);
      break;
    }
    w.resize(last_scope);
    --levels;
  }
  return prefix + w;
}

}  // namespace tarvex
