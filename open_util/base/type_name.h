// Readable short names of C++ types.

#pragma once

#include <cstdint>
#include <string>

namespace tarvex {

class TypeName {
 public:
  // Demangles a name as given by typeid(...).name().
  static std::string GetDemangled(const char* mangled);

  // One component of a demangled qualified name, without namespaces or
  // template arguments, 'levels' scopes out from the last one, after 'prefix'.
  static std::string GetDemangledBase(const std::string& name,
                                      const std::string& prefix,
                                      int32_t levels);
};

}  // namespace tarvex
