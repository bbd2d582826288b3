// Readers of the client-subnet parameters (subnet-ip, subnet-mask-bits,
// subnet-mask-ip4, subnet-nfs-root-squash and the three permissions) into a
// subnet record of the v1 or the v2 model.
#pragma once

#include <optional>
#include <string>

#include "quelby/cli/context/context.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/data/public/network.rec.h"

namespace quelby::cli::commands {

// None when none of subnet-ip, subnet-mask-bits and subnet-mask-ip4 is
// given. A permission is converted from its display text ("ReadOnly"); an
// unknown text leaves the field unset (callers refuse it first).
std::optional<server::data::public_::Subnet> GetInputClientSubnet(const context::ExecutionContext* ec);
// The same condition. Root squash given as true is "kRootSquash", otherwise
// unset; a permission is kept only when it is exactly "kDisabled",
// "kReadOnly" or "kReadWrite".
std::optional<restApi::v2::models::Subnet> GetInputClientSubnetV2(const context::ExecutionContext* ec);
// The refusal of the first permission given with a text the reader (v1 or
// v2) would leave unset, naming the parameter and the texts it takes; none
// when every given permission names a level.
std::optional<std::string> UnknownSubnetPermission(const context::ExecutionContext* ec, bool v2);

}  // namespace quelby::cli::commands
