// Storage tier names of the IO-preference commands.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "quelby/restApi/v1/models/models.rec.h"
#include "quelby/server/utils/errors.h"

namespace quelby::cli::commands {

// Tier names as typed ("SSD", "SATA-HDD", "kCloud", ...; case matters) to
// the tier values, in order. A name given twice (compared as typed) or an
// unknown name is an error (code 2).
std::pair<std::vector<std::string>, server::utils::MaybeError> getStorageTiersFromTierNames(const std::vector<std::string>& names);

}  // namespace quelby::cli::commands
