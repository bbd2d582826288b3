// Registers the storage service's flags (rows in flags.def).
#include <gflags/gflags.h>

#define FLAG(type, name, default_value, help) DEFINE_##type(name, default_value, help);
#include "ostrel/base/flags.def"
#undef FLAG
