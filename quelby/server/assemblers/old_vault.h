// The current form of a vault from an old vault type: the provider as the
// external target type, the storage class as the tier of its credentials.
#pragma once

#include "quelby/server/data/public/vaults.rec.h"

namespace quelby::server::assemblers {

// Decides by `old` alone (never by the vault's own Type). Cloud types make
// the provider's credentials in Config when absent (kept when present) and
// set their tier and the external target type; tape, NAS and S3-compatible
// set only the external target type; other types change nothing. A vault
// without a Config is left as it is.
void SetOldVault(data::public_::Vault* vault, const data::public_::VaultType& old);

}  // namespace quelby::server::assemblers
