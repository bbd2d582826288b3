// The code of the KMS call rows (kms_calls.yaml) that a row cannot declare.

#include "pellix/cloud/connectors/aws/ops/fetch_kms_key_aliases_op.h"

#include "aws/kms/model/ListAliasesResult.h"

namespace tarvex::pellix::cloud::aws {

// An alias that names no key is left out.
void FetchKMSKeyAliasesOp::CollectAliases(const Aws::KMS::Model::ListAliasesResult& r) {
  for (const auto& alias : r.GetAliases()) {
    if (!alias.GetTargetKeyId().empty()) {
      params_.result->alias_map[alias.GetTargetKeyId()] = alias.GetAliasName();
    }
  }
}

}  // namespace tarvex::pellix::cloud::aws
