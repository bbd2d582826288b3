/*
 * Pages through ListAliases and folds the answers into the caller's alias_map. StartImpl sends the
 * first request, and a good answer stores the next marker and sends another request until the
 * marker comes back empty. Marker and map outlive a single request, so a retry after an error asks
 * again for the page that failed and keeps those already gathered.
 */
#include "pellix/cloud/connectors/aws/ops/fetch_kms_key_aliases_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/kms/KMSClient.h"
#include "aws/kms/model/ListAliasesRequest.h"
#include "aws/kms/model/ListAliasesResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::KMS::Model;

// The base reads params.base before params is moved into params_, since base classes are
// initialised first.
FetchKMSKeyAliasesOp::FetchKMSKeyAliasesOp(records::FetchKMSKeyAliasesParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  if (!params_.result) params_.result = std::make_shared<records::FetchKMSKeyAliasesResult>();
  kms_client_ = GetKMSClient(params_.region_name);
}

FetchKMSKeyAliasesOp::~FetchKMSKeyAliasesOp() = default;

void FetchKMSKeyAliasesOp::StartImpl() { FetchKMSKeyAliases(); }

void FetchKMSKeyAliasesOp::FetchKMSKeyAliases() {
  LOG(INFO) << "FetchKMSKeyAliases";
  Trace("FetchKMSKeyAliases");
  Model::ListAliasesRequest req;
  if (!params_.key_id.empty()) req.SetKeyId(params_.key_id);
  if (!marker_.empty()) req.SetMarker(marker_);
  using Outcome = Model::ListAliasesOutcome;
  kms_client_->ListAliasesAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Error in fetching key aliases. Error: %d msg: %s", type,
                                      outcome.GetError().GetMessage().c_str()));
          // When a retry is accepted the op must stay open, so FinishOp runs here only if it is
          // refused.
          if (!RetryLater("Retrying FetchKMSKeyAliases", [this] { FetchKMSKeyAliases(); })) {
            FinishOp();
          }
          return;
        }
        const auto& aliases = outcome.GetResult().GetAliases();
        VerboseLine("Fetched " + std::to_string(aliases.size()) + " key aliases");
        for (const auto& alias : aliases) {
          if (!alias.GetTargetKeyId().empty()) {
            // A key with two aliases keeps the one listed later: alias/x and then alias/y for the
            // same key leaves alias/y.
            params_.result->alias_map[alias.GetTargetKeyId()] = alias.GetAliasName();
          }
        }
        marker_ = outcome.GetResult().GetNextMarker();
        if (!marker_.empty()) {
          FetchKMSKeyAliases();
          return;
        }
        FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
