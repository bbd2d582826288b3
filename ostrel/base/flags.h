// The storage service's flags, registered at start-up from flags.def; read
// each flag through its FLAGS_ variable when the value is needed.
#pragma once

#include <gflags/gflags_declare.h>

#define FLAG(type, name, default_value, help) DECLARE_##type(name);
#include "ostrel/base/flags.def"
#undef FLAG
