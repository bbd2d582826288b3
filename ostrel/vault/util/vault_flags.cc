#include <gflags/gflags.h>

DEFINE_string(vault_adapter_warning_file, "WARNING_DO_NOT_MANUALLY_DELETE_OR_MODIFY_TARVEX_FOLDERS",
              "The name of a warning file at the top level of the tarvex hierarchy");
