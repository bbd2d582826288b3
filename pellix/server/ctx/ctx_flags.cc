/*
 * Defines the retry count and the retry delay for failed key updates as flags, with defaults held
 * as text, and registers them when RegisterCtxFlags is called.
 */
#include "pellix/server/ctx/ctx_flags.h"

#include "util/goflag/flag_table.h"

namespace pellix::server::ctx {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"key_update_max_retries", goflag::FlagType::kUint64, "5",
     "Max number times to retry in case updating zentor key fails"},
    {"key_update_retry_delay_msecs", goflag::FlagType::kUint64, "2000",
     "The delay in milliseconds between retries of failed key updates"},
};
}  // namespace

void RegisterCtxFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace pellix::server::ctx
