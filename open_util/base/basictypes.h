// Basic macros every library uses: DISALLOW_COPY_AND_ASSIGN.
#pragma once

#include <cstdint>

#define DISALLOW_COPY_AND_ASSIGN(TypeName) \
  TypeName(const TypeName&) = delete;      \
  void operator=(const TypeName&) = delete
