// The cipher entity: cipher suites of the cluster's services and of its
// object store.
#include "quelby/cli/commands/cipher.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

// Both update operations use these rows, so the request bodies for the services and for the object
// store must share the field names Enable and Ciphers. enable is required and has no default: the
// same list means opposite changes under true and false, so a missing value has to be refused
// rather than assumed.
constexpr ParamRow kUpdateParams[] = {
    Fills("Enable",
          {"enable", T::KBool, kRequired, "",
           "Boolean value to specify whether to enable ordisable a list of ciphers. True = enable, False = disable."}),
    Fills("Ciphers", {"ciphers", T::KStringSlice, kRequired | kNonNilList, "",
                      "A list of ciphers to be set as enabled or disabledon the cluster. The 'enable' parameter "
                      "speciifies whether to enable ordisable these ciphers."}),
};

// The two list operations take no parameters. Neither update needs a rule, since both of its
// parameters are already required.
constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list the enabled and disabled ciphers on the cluster.", ListCiphers, {}, {}},
    {"", "update", "edit", false, "To modify the enabled and disabled ciphers on the cluster.", ModifyCiphers,
     kUpdateParams, {}},
    {"", "list-object-store-ciphers", "", false, "To list object store ciphers on the cluster.",
     ListObjectStoreCiphers, {}, {}},
    {"", "update-object-store-ciphers", "", false,
     "To enable or disable a list of object store ciphers on the cluster. Ostrel needs to be restarted to make the "
     "change in effect.",
     ModifyObjectStoreCiphers, kUpdateParams, {}},
};

constexpr EntityTable kCipher = {"cipher", "", "To run any cipher related operations.", false, kOps};

}  // namespace

context::Entity RegisterCipherCommands() { return BuildEntity(kCipher); }

}  // namespace quelby::cli::commands
