#include "util/utils/misc/func_name.h"

#include <string_view>

namespace util::utils::misc {

std::string FuncName(std::source_location loc) {
  std::string_view sig = loc.function_name();
  if (sig.empty()) return "";
  // "int ns::Cls::Fn(int)" -> "ns::Cls::Fn": cut the parameter list, then
  // the return type (the last blank outside template brackets).
  int depth = 0;
  size_t paren = std::string_view::npos;
  for (size_t i = 0; i < sig.size(); ++i) {
    char c = sig[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (c == '(' && depth == 0) {
      paren = i;
      break;
    }
  }
  std::string_view head = sig.substr(0, paren);
  depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (c == ' ' && depth == 0) start = i + 1;
  }
  return std::string(head.substr(start));
}

}  // namespace util::utils::misc
