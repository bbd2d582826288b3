// FRU, IPMI credential and encryption.
#include "pellix/breakfix/models/models.rec.h"
#include "pellix/server/common/hosts.rec.h"
#include "pellix/server/common/security.rec.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

namespace {
namespace agent = ::pellix::server::common;
namespace fru = ::pellix::breakfix::models;
using context::ExecutionContext;
using namespace output;

// The FRU type of the command line ("fan", "disk"); none (after printing
// why) for any other text, which would be sent as no type at all.
std::optional<fru::FruType> FruTypeOf(const ExecutionContext* ec) {
  const std::string text = ec->GetString("fru-type");
  if (text == "fan") return fru::FruType("kFan");
  if (text == "disk") return fru::FruType("kDisk");
  output::Error(ec, output::UnknownWordMessage("fru-type", text, {"disk", "fan"}));
  return std::nullopt;
}

record::Ptr<fru::CRCN> NodeOnly(int64_t nodeId) {
  fru::CRCN crcn;
  crcn.NodeID = nodeId;
  return record::MakePtr(crcn);
}

}  // namespace

void UpdateIpmiCredential(ExecutionContext* ec) {
  agent::ClusterConfigUpdateReq req;
  req.ClusterId = 0;
  req.IpmiUsername = ec->GetString("ipmi-username");
  req.IpmiPassword = ec->GetString("ipmi-password");
  req.Force = ec->GetBool("force");
  auto [resp, err] = Service(ec)->UpdateClusterConfig(req);
  if (Failed(ec, err)) return;
  Success(ec, ValueOf(resp).Message);
}

void LocateFru(ExecutionContext* ec) {
  fru::LocateFruRequest req;
  req.CRCN = NodeOnly(ec->GetInt64("node-id"));
  fru::BreakfixFru f;
  f.FruID = ec->GetString("fru-id");
  const std::optional<fru::FruType> type = FruTypeOf(ec);
  if (!type) return;
  f.FruType = *type;
  req.Fru = record::MakePtr(f);
  req.OpType = fru::OpType(ec->GetBool("status-on") ? "Start" : "Stop");
  auto [resp, err] = Service(ec)->LocateFru(req);
  if (Failed(ec, err)) return;
  fru::LocateFruResponseSchema r = ValueOf(resp);
  Success(ec, r.CommonResponse ? r.CommonResponse->Message : "");
}

void ListLocateFru(ExecutionContext* ec) {
  auto [resp, err] = Service(ec)->ListLocateFru();
  if (Failed(ec, err)) return;
  Print(ec, ValueOf(resp), KClusterListLocateFruTemplate);
}

void ListFru(ExecutionContext* ec) {
  fru::ListFruRequest req;
  req.CRCN = NodeOnly(ec->GetInt64("node-id"));
  auto [resp, err] = Service(ec)->ListFru(req);
  if (Failed(ec, err)) return;
  Print(ec, ValueOf(resp), KClusterListFruTemplate);
}

void QueryReplacementProcedure(ExecutionContext* ec) {
  fru::QueryReplacementRequest req;
  req.CRCN = NodeOnly(ec->GetInt64("node-id"));
  fru::BreakfixFru f;
  f.FruID = ec->GetString("fru-id");
  if (ec->GetStringPtr("fru-type")) {
    const std::optional<fru::FruType> type = FruTypeOf(ec);
    if (!type) return;
    f.FruType = *type;
  }
  req.Fru = record::MakePtr(f);
  req.TaskID = ec->GetString("task-id");
  auto [resp, err] = Service(ec)->QueryReplacementProcedure(req);
  if (Failed(ec, err)) return;
  Print(ec, ValueOf(resp), KClusterQueryReplacementProcedureTemplate);
}

void ClusterToggleProtorpcEncryption(ExecutionContext* ec) {
  agent::ClusterToggleProtorpcEncReq req;
  req.EnableProtorpcEnc = ec->GetBool("enable-encryption");
  auto [resp, err] = Service(ec)->ClusterToggleProtorpcEncryption(req);
  if (Failed(ec, err)) return;
  Success(ec, std::string("Succesfully toggled internode protorpc encryption to be turned ") +
                  (req.EnableProtorpcEnc ? "on" : "off") + "\n");
}

void UpdateHardwareEncryption(ExecutionContext* ec) {
  agent::ClusterUpdateHardwareEncryptionReq req;
  req.EnableHardwareEncryption = ec->GetBool("enable-hardware-encryption");
  req.OnlyValidate = ec->GetBool("only-validate");
  auto [resp, err] = Service(ec)->UpdateHardwareEncryption(req);
  if (Failed(ec, err)) return;
  Print(ec, ValueOf(resp), KUpdateHardwareEncryptionMessageTemplate);
}

}  // namespace quelby::cli::commands
