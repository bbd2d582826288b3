// Registers the vault utilities' flags (rows in vault_flags.def).
#include <gflags/gflags.h>

#define FLAG(type, name, default_value, help) DEFINE_##type(name, default_value, help);
#include "ostrel/vault/util/vault_flags.def"
#undef FLAG

DEFINE_string(vault_adapter_warning_file, "WARNING_DO_NOT_MANUALLY_DELETE_OR_MODIFY_TARVEX_FOLDERS",
              "The name of a warning file at the top level of the tarvex hierarchy");
