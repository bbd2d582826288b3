// Storage domains (view boxes): the lookups of one by id or by name that
// other commands share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quelby/cli/commands/node_info.h"
#include "quelby/server/data/public/storage_domains.rec.h"

namespace quelby::cli::commands {

// The storage domain with this id, or the error: the client's, or code
// kServerError when none or another one came back first. Prints nothing.
Built<std::optional<server::data::public_::ViewBox>> getViewBoxById(const context::ExecutionContext* ec,
                                                                     int64_t id);
// The same by name, compared byte for byte; only the first answer counts.
Built<std::optional<server::data::public_::ViewBox>> getViewBoxByName(const context::ExecutionContext* ec,
                                                                       const std::string& name);

}  // namespace quelby::cli::commands
