// The managed disk and snapshot operations on the cloud REST fake: one row
// per operation and variant, each played through success, 404, 409, a 429
// before success and, where the operation waits on Azure, a long-running
// answer.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/create_or_update_managed_disk_op.h"
#include "pellix/cloud/connectors/azure/ops/create_snapshot_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_disk_access_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_managed_disk_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_snapshot_op.h"
#include "pellix/cloud/connectors/azure/ops/get_disk_info_op.h"
#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"
#include "pellix/cloud/connectors/azure/ops/get_sas_url_op.h"
#include "pellix/cloud/connectors/azure/ops/get_snapshot_info_op.h"
#include "pellix/cloud/connectors/azure/ops/revoke_access_op.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"
#include "pellix/cloud/connectors/azure/ops/update_snapshot_op.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr char kGroup[] = "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Compute/";

class DiskSnapshotOpsTest : public ArmOpTest {};

constexpr char kDisk[] = R"({"name":"d1","location":"westus","properties":{"diskSizeGB":128,)"
                         R"("provisioningState":"Succeeded"}})";
constexpr char kSnap[] = R"({"name":"s1","location":"westus","properties":{"creationData":)"
                         R"({"createOption":"Copy","sourceResourceId":"src"},)"
                         R"("provisioningState":"Succeeded"},"tags":{"a":"1","k":"old"}})";

std::vector<ArmOpTest::ArmRow> Rows() {
  using T = ArmOpTest;
  const auto none = [](T*, CloudRestFake*) {};
  const auto snapshot_present = [](T*, CloudRestFake* fake) {
    fake->Script("GET", std::string(kGroup) + "snapshots/s1", CloudRestFake::Answer(200, kSnap));
  };
  const auto absent = [](const std::string& what) {
    return [what](T*, CloudRestFake* fake) {
      fake->Script("GET", std::string(kGroup) + what, CloudRestFake::Answer(404, "{}"));
    };
  };
  std::vector<ArmOpTest::ArmRow> rows;
  rows.push_back({"GetDiskInfo", none,
                  [](T* t) {
                    AzureConnectorInterface::ManagedDiskParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.disk_id = "d1";
                    return std::make_shared<GetDiskInfoOp>(std::move(p));
                  },
                  "GET", std::string(kGroup) + "disks/d1", "2021-12-01", "", kDisk, "", ErrorProto::kNonExistent,
                  ErrorProto::kAlreadyExists, false, Wait::kNone});
  rows.push_back({"CreateManagedDisk", absent("disks/d2"),
                  [](T* t) {
                    AzureConnectorInterface::CreateOrUpdateManagedDiskParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.disk_info = std::make_shared<DiskOrSnapshotInfo>();
                    p.disk_info->set_name("d2");
                    p.disk_info->set_location("westus");
#pragma GCC diagnostic push
// Deprecated field: the request still carries the size in GiB.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                    p.disk_info->mutable_properties()->set_disk_size_gb(64);
#pragma GCC diagnostic pop
                    return std::make_shared<CreateOrUpdateManagedDiskOp>(std::move(p));
                  },
                  "PUT", std::string(kGroup) + "disks/d2", "2021-12-01",
                  R"({"location":"westus","properties":{"diskSizeGB":64}})", kDisk, "",
                  ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"DeleteManagedDisk", none,
                  [](T* t) {
                    AzureConnectorInterface::DeleteManagedDiskParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.disk_name = "d1";
                    return std::make_shared<DeleteManagedDiskOp>(std::move(p));
                  },
                  "DELETE", "/subscriptions/sub-1/resourcegroups/rg/providers/microsoft.compute/disks/d1", "2018-06-01", "", "", "", ErrorProto::kNonExistent,
                  ErrorProto::kAlreadyExists, true, Wait::kLocation});
  rows.push_back({"DeleteSnapshot", none,
                  [](T* t) {
                    AzureConnectorInterface::ManagedSnapshotParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.snapshot_id = "s1";
                    return std::make_shared<DeleteSnapshotOp>(std::move(p));
                  },
                  "DELETE", std::string(kGroup) + "snapshots/s1", "2018-06-01", "", "", "", ErrorProto::kNonExistent,
                  ErrorProto::kAlreadyExists, true, Wait::kStatusBody});
  rows.push_back({"GetSnapshotInfo", none,
                  [](T* t) {
                    AzureConnectorInterface::ManagedSnapshotParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.snapshot_id = "s1";
                    return std::make_shared<GetSnapshotInfoOp>(std::move(p));
                  },
                  "GET", std::string(kGroup) + "snapshots/s1", "2019-07-01", "", kSnap, "", ErrorProto::kNonExistent,
                  ErrorProto::kAlreadyExists, false, Wait::kNone});
  rows.push_back({"CreateSnapshotCopy", absent("snapshots/s2"),
                  [](T* t) {
                    AzureConnectorInterface::CreateSnapshotParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.disk_id = "d1";
                    p.disk_location = "westus";
                    p.snapshot_uuid = "s2";
                    p.create_option = "Copy";
                    p.sku_name = "Standard_LRS";
                    p.disk_access_id = "da-1";
                    p.tags = {std::make_shared<std::pair<std::string, std::string>>("k", "v1"),
                              std::make_shared<std::pair<std::string, std::string>>("k", "v2")};
                    return std::make_shared<CreateSnapshotOp>(std::move(p));
                  },
                  "PUT", std::string(kGroup) + "snapshots/s2", "2020-12-01",
                  R"({"location":"westus","tags":{"k":"v2"},"sku":{"name":"Standard_LRS"},)"
                  R"("properties":{"creationData":{"createOption":"Copy","sourceResourceId":)"
                  R"("/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Compute/disks/d1"},)"
                  R"("incremental":false,"diskAccessId":"da-1","networkAccessPolicy":"AllowPrivate"}})",
                  // Done at once: a 200 carries no Location.
                  kSnap, "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true,
                  Wait::kNone});
  rows.push_back({"UpdateSnapshot", snapshot_present,
                  [](T* t) {
                    AzureConnectorInterface::UpdateSnapshotParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.snapshot_name = "s1";
                    p.tag = std::make_shared<std::pair<std::string, std::string>>("k", "new");
                    p.add_tag = true;
                    p.allow_all_network_access = true;
                    return std::make_shared<UpdateSnapshotOp>(std::move(p));
                  },
                  "PATCH", std::string(kGroup) + "snapshots/s1", "2020-12-01",
                  R"({"tags":{"a":"1","k":"new"},"properties":{"networkAccessPolicy":"AllowAll"}})",
                  kSnap, "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"GetSASUrl", none,
                  [](T* t) {
                    AzureConnectorInterface::GetSASUrlParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.snapshot_id = "d1";
                    p.access_level = AzureConnectorInterface::kAccessLevelWrite;
                    p.duration_secs = 3600;
                    p.is_managed_disk = true;
                    return std::make_shared<GetSASUrlOp>(std::move(p));
                  },
                  "POST", std::string(kGroup) + "disks/d1/beginGetAccess", "2019-03-01",
                  R"({"access":"Write","durationInSeconds":3600})", "", "Azure-Asyncoperation",
                  ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kStatusBody});
  rows.push_back({"RevokeAccess", none,
                  [](T* t) {
                    AzureConnectorInterface::ManagedSnapshotParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.snapshot_id = "s1";
                    return std::make_shared<RevokeAccessOp>(std::move(p));
                  },
                  "POST", std::string(kGroup) + "snapshots/s1/endGetAccess", "2019-07-01", "", "", "",
                  ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kStatusBody});
  rows.push_back({"DeleteDiskAccess", none,
                  [](T* t) {
                    AzureConnectorInterface::DeleteDiskAccessParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.name = "da1";
                    return std::make_shared<DeleteDiskAccessOp>(std::move(p));
                  },
                  "DELETE", std::string(kGroup) + "diskAccesses/da1", "2020-12-01", "", "", "", ErrorProto::kNoError,
                  ErrorProto::kAlreadyExists, true, Wait::kNone});
  return rows;
}

// What a success answer of a row looks like: its body and the header it
// needs, pointing at a status URL that answers "Succeeded".
TEST_F(DiskSnapshotOpsTest, RequestAndOutcomeTable) { RunArmTable(Rows()); }

TEST_F(DiskSnapshotOpsTest, DiskSizeAndStackVersions) {
  struct Case {
    SubscriptionType type;
    std::string body;
    std::string api_version;
    bool has_bytes;
    int64_t bytes;
  } cases[] = {
      {kAzureCommercial, R"({"properties":{"diskSizeGB":128}})", "2021-12-01", true, 137438953472},
      {kAzureCommercial, R"({"properties":{"diskSizeGB":128,"diskSizeBytes":5}})", "2021-12-01", true, 5},
      {kAzureCommercial, R"({"properties":{}})", "2021-12-01", false, 0},
      {kAzureStackCommercial, R"({"unknown":1,"properties":{}})", "2019-03-01", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(fake_->Reset());
    UseContext(c.type);
    const std::string plain =
        std::string(IsAzureStackEntity(c.type) ? "/reg.hub.example" : "") + kGroup + "disks/d1";
    // An unknown member is read past (the fake would refuse to send it).
    ASSERT_TRUE(fake_->Script("GET", plain, CloudRestFake::Answer(200, c.body, Unchecked())));
    AzureConnectorInterface::ManagedDiskParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.disk_id = "d1";
    auto op = std::make_shared<GetDiskInfoOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(op->result()->properties().has_disk_size_bytes(), c.has_bytes);
    EXPECT_EQ(op->result()->properties().disk_size_bytes(), c.bytes);
    EXPECT_EQ(Seen(), std::vector<std::string>{"GET " + plain + "?api-version=" + c.api_version});
    EXPECT_EQ(progress_.back(), "Got info of disk: d1");
  }
}

TEST_F(DiskSnapshotOpsTest, DiskDeleteConflictPausesGrow) {
  const std::string lower = "/subscriptions/sub-1/resourcegroups/rg/providers/microsoft.compute/disks/d1";
  Json::Value answers(Json::arrayValue);
  for (int i = 0; i < 5; ++i) answers.append(CloudRestFake::Answer(409, "busy"));
  answers.append(CloudRestFake::Answer(204, ""));
  ASSERT_TRUE(fake_->Script("DELETE", lower, answers));
  AzureConnectorInterface::DeleteManagedDiskParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.disk_name = "d1";
  auto op = std::make_shared<DeleteManagedDiskOp>(std::move(p));
  const int64_t start = NowSecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  // 60 + 120 + 180 + 240 + 300 seconds of pauses, six DELETEs.
  EXPECT_EQ(NowSecs() - start, 900);
  EXPECT_EQ(Seen().size(), 6u);
  int retries = 0;
  for (const auto& text : progress_) retries += text.rfind("Retrying curl rpc error 409", 0) == 0;
  EXPECT_EQ(retries, 5);
}

// A 200 ends a revocation at once; otherwise its status URL is polled every
// 5 s until a final word, compared with its case.
TEST_F(DiskSnapshotOpsTest, RevokeAccessEndings) {
  const std::string ops = "/subscriptions/sub-1/providers/Microsoft.Compute/locations/westus/operations/r1";
  struct Case {
    std::string name;
    SubscriptionType type;
    bool is_managed_disk;
    Json::Value answer;
    std::vector<std::string> statuses;
    ErrorProto::Type want;
    std::string detail_prefix;
    int64_t secs;
  };
  Json::Value h;
  h["Azure-AsyncOperation"] = Url(ops);
  const std::vector<Case> cases = {
      {"200 ends without a poll", kAzureCommercial, false, CloudRestFake::Answer(200, "", h), {},
       ErrorProto::kNoError, "", 0},
      {"polled until succeeded", kAzureCommercial, false, CloudRestFake::Answer(202, "", h),
       {R"({"status":"InProgress"})", R"({"status":"Succeeded"})"}, ErrorProto::kNoError, "", 5},
      {"failed", kAzureCommercial, false, CloudRestFake::Answer(202, "", h), {R"({"status":"Failed"})"},
       ErrorProto::kCloudInternalError, "Revoke access failed: ", 0},
      {"status case differs", kAzureCommercial, false, CloudRestFake::Answer(202, "", h),
       {R"({"status":"succeeded"})"}, ErrorProto::kCloudInternalError,
       "Unknown status for revoke access for snapshot: d1, status: succeeded", 0},
      {"no status header", kAzureCommercial, false, CloudRestFake::Answer(202, ""), {},
       ErrorProto::kCloudInternalError, "Unable to find Azure-Asyncoperation in the response.", 0},
      {"stack disk", kAzureStackCommercial, true, CloudRestFake::Answer(200, ""), {}, ErrorProto::kNoError, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    UseContext(c.type);
    progress_.clear();
    const std::string path = std::string(IsAzureStackEntity(c.type) ? "/reg.hub.example" : "") + kGroup +
                             (c.is_managed_disk ? "disks/d1" : "snapshots/d1") + "/endGetAccess";
    ASSERT_TRUE(fake_->Script("POST", path, c.answer));
    Json::Value polls(Json::arrayValue);
    for (const auto& body : c.statuses) polls.append(CloudRestFake::Answer(200, body));
    if (!c.statuses.empty()) {
      ASSERT_TRUE(fake_->Script("GET", ops, polls));
    }
    AzureConnectorInterface::ManagedSnapshotParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.snapshot_id = "d1";
    p.is_managed_disk = c.is_managed_disk;
    auto op = std::make_shared<RevokeAccessOp>(std::move(p));
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail().rfind(c.detail_prefix, 0), 0u) << op->error_detail();
    EXPECT_EQ(NowSecs() - start, c.secs);
    const std::vector<std::string> seen = Seen();
    ASSERT_EQ(seen.size(), 1 + c.statuses.size());
    EXPECT_EQ(seen[0], "POST " + path + "?api-version=" +
                           (IsAzureStackEntity(c.type) ? "2019-03-01" : "2019-07-01"));
    EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Got response from Azure to revoke access to snapshot: d1"),
              progress_.end());
  }
}

TEST_F(DiskSnapshotOpsTest, SnapshotEndings) {
  struct Case {
    std::string name;
    Json::Value delete_answer;
    std::vector<std::string> statuses;
    ErrorProto::Type want;
    std::string detail;
    std::string log;  // a line the op logs; "" for none asked
  } cases[] = {
      {"204 is absent", CloudRestFake::Answer(204, ""), {}, ErrorProto::kNonExistent, "Snapshot not found."},
      {"202 without header", CloudRestFake::Answer(202, ""), {}, ErrorProto::kCloudInternalError,
       "Unable to find Azure-Asyncoperation in the response."},
      {"lower-case header", CloudRestFake::Answer(202, "", Headers("azure-asyncoperation", "")),
       {R"({"status":"Succeeded"})"}, ErrorProto::kNoError, ""},
      {"case of status counts", CloudRestFake::Answer(202, "", Headers("Azure-AsyncOperation", "")),
       {R"({"status":"succeeded"})"}, ErrorProto::kCloudInternalError,
       "Unknown status for snapshot deletion for snapshot: s1, status: succeeded"},
      {"status absent", CloudRestFake::Answer(202, "", Headers("Azure-AsyncOperation", "")), {"{}"},
       ErrorProto::kCloudInternalError, "Unknown status for snapshot deletion for snapshot: s1, status: "},
      {"status that does not parse", CloudRestFake::Answer(202, "", Headers("Azure-AsyncOperation", "")),
       {"not json"}, ErrorProto::kCloudInternalError, "Unable to parse authentication response.",
       "Error in parsing response Unable to parse authentication response."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    for (const auto& name : c.delete_answer["headers"].getMemberNames()) {
      c.delete_answer["headers"][name] = Url("/status/3");
    }
    ASSERT_TRUE(fake_->Script("DELETE", std::string(kGroup) + "snapshots/s1", c.delete_answer));
    Json::Value polls(Json::arrayValue);
    for (const auto& s : c.statuses) polls.append(CloudRestFake::Answer(200, s));
    if (!c.statuses.empty()) {
      ASSERT_TRUE(fake_->Script("GET", "/status/3", polls));
    }
    AzureConnectorInterface::ManagedSnapshotParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.snapshot_id = "s1";
    auto op = std::make_shared<DeleteSnapshotOp>(std::move(p));
    util::misc::testing::LogCapture logs;
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    if (!c.detail.empty()) {
      EXPECT_EQ(op->error_detail(), c.detail);
    }
    if (!c.log.empty()) {
      EXPECT_NE(logs.text().find(c.log), std::string::npos) << logs.text();
    }
  }
}

TEST_F(DiskSnapshotOpsTest, SnapshotCreationAdoptsOrWaits) {
  const std::string path = std::string(kGroup) + "snapshots/s1";
  struct Case {
    std::string name;
    std::vector<std::string> reads;
    bool puts;
    int64_t waited_secs;
  } cases[] = {
      {"adopts a settled snapshot", {kSnap}, false, 0},
      {"waits while creating", {R"({"name":"s1","properties":{"provisioningState":"Creating"}})", kSnap}, false, 30},
      {"failed one is made again", {R"({"name":"s1","properties":{"provisioningState":"Failed"}})"}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value reads(Json::arrayValue);
    for (const auto& r : c.reads) reads.append(CloudRestFake::Answer(200, r));
    ASSERT_TRUE(fake_->Script("GET", path, reads));
    // Accepted: the creation goes on behind the Location.
    ASSERT_TRUE(fake_->Script("PUT", path, CloudRestFake::Answer(202, kSnap, Headers("Location", Url("/x")))));
    AzureConnectorInterface::CreateSnapshotParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.disk_id = "d1";
    p.disk_location = "westus";
    p.snapshot_uuid = "s1";
    p.create_option = "Empty";
    p.disk_size_gb = 0;
    auto op = std::make_shared<CreateSnapshotOp>(std::move(p));
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(op->result()->name(), "s1");
    EXPECT_EQ(NowSecs() - start, c.waited_secs);
    bool put = false;
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() != "PUT") continue;
      put = true;
      // Not a copy: the size goes out, zero included, and no source; no SKU
      // named, no "sku" (an empty name is none of Azure's).
      EXPECT_EQ(r["body"].asString(),
                R"({"location":"westus","properties":{"creationData":)"
                R"({"createOption":"Empty"},"diskSizeGB":0,"incremental":false}})");
    }
    EXPECT_EQ(put, c.puts);
  }
}

// A snapshot read goes on while Azure reports the creation running and ends
// by the provisioning state it settles on.
TEST_F(DiskSnapshotOpsTest, SnapshotReadEndsByProvisioningState) {
  const std::string path = std::string(kGroup) + "snapshots/s1";
  const auto state = [](const std::string& s) {
    return R"({"name":"s1","properties":{"provisioningState":")" + s + R"("}})";
  };
  struct Case {
    std::string name;
    std::vector<Json::Value> answers;
    ErrorProto::Type want;
    std::string detail_prefix;
    int64_t waited_secs;
    bool has_bytes;
    int64_t bytes;
  } cases[] = {
      {"creating, updating, succeeded",
       {CloudRestFake::Answer(200, state("Creating")), CloudRestFake::Answer(200, state("Updating")),
        CloudRestFake::Answer(200, R"({"name":"s1","properties":{"provisioningState":"Succeeded",)"
                                   R"("diskSizeGB":128}})")},
       ErrorProto::kNoError, "", 60, true, 137438953472},
      {"succeeded with its own byte size",
       {CloudRestFake::Answer(200, R"({"name":"s1","properties":{"provisioningState":"Succeeded",)"
                                   R"("diskSizeGB":128,"diskSizeBytes":5}})")},
       ErrorProto::kNoError, "", 0, true, 5},
      {"succeeded without any size", {CloudRestFake::Answer(200, state("Succeeded"))}, ErrorProto::kNoError,
       "", 0, true, 0},
      {"failed", {CloudRestFake::Answer(200, state("Failed"))}, ErrorProto::kCloudInternalError,
       "Creation of snapshot failed for snapshot id: s1 response: {", 0, false, 0},
      {"state in lower case", {CloudRestFake::Answer(200, state("succeeded"))}, ErrorProto::kCloudInternalError,
       "Unknown status for snapshot creation for snapshot id: s1, status: succeeded", 0, false, 0},
      {"no state", {CloudRestFake::Answer(200, R"({"name":"s1","properties":{}})")},
       ErrorProto::kCloudInternalError, "Creation of snapshot failed: {", 0, false, 0},
      {"later read fails",
       {CloudRestFake::Answer(200, state("Creating")), CloudRestFake::Answer(404, "")},
       ErrorProto::kNonExistent, "", 30, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    Json::Value answers(Json::arrayValue);
    for (const auto& a : c.answers) answers.append(a);
    ASSERT_TRUE(fake_->Script("GET", path, answers));
    AzureConnectorInterface::ManagedSnapshotParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.snapshot_id = "s1";
    auto op = std::make_shared<GetSnapshotInfoOp>(std::move(p));
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail().rfind(c.detail_prefix, 0), 0u) << op->error_detail();
    // One read per answer, 30 s apart; each reported.
    EXPECT_EQ(Seen().size(), c.answers.size());
    EXPECT_EQ(NowSecs() - start, c.waited_secs);
    int reports = 0;
    for (const auto& text : progress_) {
      reports += text == "Got response for GetSnapshotInfo request for snapshot: s1";
    }
    EXPECT_EQ(reports, static_cast<int>(c.answers.size()));
    EXPECT_EQ(op->result()->properties().has_disk_size_bytes(), c.has_bytes);
    EXPECT_EQ(op->result()->properties().disk_size_bytes(), c.bytes);
    // A failed later read leaves the answer read before it.
    if (c.want == ErrorProto::kNonExistent) {
      EXPECT_EQ(op->result()->properties().provisioning_state(), "Creating");
    }
  }
}

TEST_F(DiskSnapshotOpsTest, WaitsEndAtTheOverallLimit) {
  gflags::FlagSaver saver;
  FLAGS_pellix_azure_operation_status_max_wait_secs = 100;
  const std::string path = std::string(kGroup) + "snapshots/s1";
  ASSERT_TRUE(fake_->Script(
      "GET", path, Repeat(CloudRestFake::Answer(200, R"({"properties":{"provisioningState":"Creating"}})"))));
  AzureConnectorInterface::ManagedSnapshotParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.snapshot_id = "s1";
  auto op = std::make_shared<GetSnapshotInfoOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kTimeout) << op->error_detail();
  // Reads 30 s apart at 0, 30, 60 and 90; the one due at 120 is not sent.
  EXPECT_EQ(Seen().size(), 4u);
}

TEST_F(DiskSnapshotOpsTest, RefusesNamesAndArgumentsBeforeSending) {
  struct Case {
    std::string name;
    std::function<std::shared_ptr<misc::BaseOp>()> make;
    std::string detail;
  } cases[] = {
      {"disk name with a slash",
       [this] {
         AzureConnectorInterface::ManagedDiskParams p;
         p.base_params = Base();
         p.resource_group_name = "rg";
         p.disk_id = "../d1";
         return std::make_shared<GetDiskInfoOp>(std::move(p));
       },
       "Invalid disk name: ../d1"},
      {"empty snapshot id",
       [this] {
         AzureConnectorInterface::ManagedSnapshotParams p;
         p.base_params = Base();
         p.resource_group_name = "rg";
         return std::make_shared<DeleteSnapshotOp>(std::move(p));
       },
       "Snapshot id is empty."},
      {"snapshot write grant",
       [this] {
         AzureConnectorInterface::GetSASUrlParams p;
         p.base_params = Base();
         p.resource_group_name = "rg";
         p.snapshot_id = "s1";
         p.access_level = AzureConnectorInterface::kAccessLevelWrite;
         return std::make_shared<GetSASUrlOp>(std::move(p));
       },
       "A snapshot grants read access only."},
      {"disk access without a name",
       [this] {
         AzureConnectorInterface::DeleteDiskAccessParams p;
         p.base_params = Base();
         return std::make_shared<DeleteDiskAccessOp>(std::move(p));
       },
       "Sanity check failed at line: !params_.name.empty()"},
      {"resource group with a query",
       [this] {
         AzureConnectorInterface::DeleteManagedDiskParams p;
         p.base_params = Base();
         p.resource_group_name = "rg?x";
         p.disk_name = "d1";
         return std::make_shared<DeleteManagedDiskOp>(std::move(p));
       },
       "Invalid resource group name: rg?x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto op = c.make();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
    EXPECT_EQ(op->error_detail(), c.detail);
  }
  EXPECT_TRUE(Seen().empty());
}

// The SAS of a grant is the final result at the 202's Location; the status
// URL only says when it is ready.
TEST_F(DiskSnapshotOpsTest, GrantReadsTheSasFromTheFinalResult) {
  const std::string ops = "/subscriptions/sub-1/providers/Microsoft.Compute/locations/westus/operations/";
  Json::Value h;
  h["Azure-AsyncOperation"] = Url(ops + "g1?api-version=2019-03-01");
  h["Location"] = Url(ops + "g1?monitor=true&api-version=2019-03-01");
  ASSERT_TRUE(fake_->Script("POST", std::string(kGroup) + "snapshots/s1/beginGetAccess",
                            CloudRestFake::Answer(202, "", h)));
  Json::Value polls(Json::arrayValue);
  polls.append(CloudRestFake::Answer(200, R"({"status":"InProgress"})"));
  polls.append(CloudRestFake::Answer(200, R"({"status":"Succeeded"})"));
  polls.append(CloudRestFake::Answer(200, R"({"accessSAS":"https://acct.blob/s1?sig=SECRET"})"));
  ASSERT_TRUE(fake_->Script("GET", ops + "g1", polls));
  AzureConnectorInterface::GetSASUrlParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.snapshot_id = "s1";
  p.access_level = AzureConnectorInterface::kAccessLevelRead;
  p.duration_secs = 600;
  auto op = std::make_shared<GetSASUrlOp>(std::move(p));
  util::misc::testing::LogCapture logs;
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(op->result()->sas_url, "https://acct.blob/s1?sig=SECRET");
  const Json::Value reqs = fake_->Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_NE(reqs[3]["path"].asString().find("monitor=true"), std::string::npos);
  EXPECT_EQ(logs.text().find("SECRET"), std::string::npos);
}

// A status body that carries the SAS ends the grant: its Location is not read.
TEST_F(DiskSnapshotOpsTest, GrantTakesTheSasOfTheStatusBody) {
  const std::string ops = "/subscriptions/sub-1/providers/Microsoft.Compute/locations/westus/operations/";
  Json::Value h;
  h["azure-asyncoperation"] = Url(ops + "g2?api-version=2019-03-01");
  h["Location"] = Url(ops + "g2?monitor=true&api-version=2019-03-01");
  ASSERT_TRUE(fake_->Script("POST", std::string(kGroup) + "snapshots/s1/beginGetAccess",
                            CloudRestFake::Answer(202, "", h)));
  ASSERT_TRUE(fake_->Script(
      "GET", ops + "g2",
      CloudRestFake::Answer(
          200, R"({"status":"Succeeded","properties":{"output":{"accessSAS":"https://acct.blob/s1?sig=S2"}}})")));
  AzureConnectorInterface::GetSASUrlParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.snapshot_id = "s1";
  p.access_level = AzureConnectorInterface::kAccessLevelRead;
  p.duration_secs = 600;
  auto op = std::make_shared<GetSASUrlOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(op->result()->sas_url, "https://acct.blob/s1?sig=S2");
  EXPECT_EQ(fake_->Requests().size(), 2u);
}

TEST_F(DiskSnapshotOpsTest, StackBodiesLeaveOutWhatStackLacks) {
  UseContext(kAzureStackCommercial);
  const std::string path = "/reg.hub.example" + std::string(kGroup) + "disks/d3";
  ASSERT_TRUE(fake_->Script("GET", path, CloudRestFake::Answer(404, "")));
  ASSERT_TRUE(fake_->Script("PUT", path, CloudRestFake::Answer(200, kDisk)));
  AzureConnectorInterface::CreateOrUpdateManagedDiskParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.disk_info = std::make_shared<DiskOrSnapshotInfo>();
  p.disk_info->set_name("d3");
  p.disk_info->set_location("local");
  p.disk_info->mutable_properties()->set_hyper_v_generation("V2");
  p.disk_info->mutable_properties()->set_disk_access_id("da");
  p.disk_info->mutable_properties()->set_network_access_policy("AllowPrivate");
  auto disk = p.disk_info;
  auto op = std::make_shared<CreateOrUpdateManagedDiskOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const Json::Value reqs = fake_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1]["path"].asString(), path + "?api-version=2019-03-01");
  EXPECT_EQ(reqs[1]["body"].asString(), R"({"location":"local","properties":{}})");
  EXPECT_FALSE(disk->properties().has_hyper_v_generation());
}

// The update sends the fetched tags with the one asked change, and network
// access only where the subscription has it.
TEST_F(DiskSnapshotOpsTest, SnapshotUpdateEditsTheFetchedTags) {
  using Tag = std::pair<std::string, std::string>;
  struct Case {
    std::string name;
    SubscriptionType type;
    std::shared_ptr<Tag> tag;
    bool add_tag;
    std::string disk_access_id;
    bool allow_all;
    std::string version;
    std::string body;  // compared as JSON: the tags are a map
  } cases[] = {
      {"removing k", kAzureCommercial, std::make_shared<Tag>("k", ""), false, "", false, "2020-12-01",
       R"({"tags":{"a":"1"},"properties":{}})"},
      {"removing a key of another case", kAzureCommercial, std::make_shared<Tag>("K", ""), false, "", false,
       "2020-12-01", R"({"tags":{"a":"1","k":"old"},"properties":{}})"},
      {"adding a new key", kAzureCommercial, std::make_shared<Tag>("b", "2"), true, "", false, "2020-12-01",
       R"({"tags":{"a":"1","b":"2","k":"old"},"properties":{}})"},
      {"no tag, all networks", kAzureCommercial, nullptr, false, "", true, "2020-12-01",
       R"({"tags":{"a":"1","k":"old"},"properties":{"networkAccessPolicy":"AllowAll"}})"},
      {"private access wins over all networks", kAzureCommercial, nullptr, false, "da-1", true, "2020-12-01",
       R"({"tags":{"a":"1","k":"old"},"properties":{"diskAccessId":"da-1","networkAccessPolicy":"AllowPrivate"}})"},
      {"stack has no network access", kAzureStackCommercial, nullptr, true, "da-1", true, "2019-03-01",
       R"({"tags":{"a":"1","k":"old"},"properties":{}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    UseContext(c.type);
    const std::string path =
        std::string(c.type == kAzureStackCommercial ? "/reg.hub.example" : "") + kGroup + "snapshots/s1";
    ASSERT_TRUE(fake_->Script("GET", path, CloudRestFake::Answer(200, kSnap)));
    ASSERT_TRUE(fake_->Script("PATCH", path, CloudRestFake::Answer(200, kSnap)));
    AzureConnectorInterface::UpdateSnapshotParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.snapshot_name = "s1";
    p.tag = c.tag;
    p.add_tag = c.add_tag;
    p.disk_access_id = c.disk_access_id;
    p.allow_all_network_access = c.allow_all;
    auto op = std::make_shared<UpdateSnapshotOp>(std::move(p));
    util::misc::testing::LogCapture logs;
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_NE(logs.text().find("Updating managed snapshot: s1"), std::string::npos);
    const Json::Value reqs = fake_->Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1]["method"].asString(), "PATCH");
    EXPECT_EQ(reqs[1]["path"].asString(), path + "?api-version=" + c.version);
    Json::Value sent, want;
    ASSERT_TRUE(Json::Reader().parse(reqs[1]["body"].asString(), sent));
    ASSERT_TRUE(Json::Reader().parse(c.body, want));
    EXPECT_EQ(sent, want) << reqs[1]["body"].asString();
  }

  // A snapshot that is not there is not patched.
  ASSERT_TRUE(fake_->Reset());
  UseContext(kAzureCommercial);
  ASSERT_TRUE(fake_->Script("GET", std::string(kGroup) + "snapshots/s1", CloudRestFake::Answer(404, "")));
  AzureConnectorInterface::UpdateSnapshotParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.snapshot_name = "s1";
  auto op = std::make_shared<UpdateSnapshotOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(op->error_detail(), "Failed to fetch info of snapshot: s1, with error: kNonExistent");
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

// The three switches of a disk creation, against a disk that is there or
// not, and the status-only mode that follows the provisioning state.
TEST_F(DiskSnapshotOpsTest, DiskCreationSwitchesAndStatusPoll) {
  const std::string path = std::string(kGroup) + "disks/d1";
  struct Case {
    const char* name;
    bool present, is_update, fail_if_exists, poll_status_only;
    std::vector<std::string> gets;  // answers of the status GETs, in order
    ErrorProto::Type want;
    std::string detail;  // prefix
    std::vector<std::string> methods;
    int64_t secs;
  } cases[] = {
      {"absent: created", false, false, false, false, {}, ErrorProto::kNoError, "", {"GET", "PUT"}, 0},
      {"present: handed back", true, false, false, false, {}, ErrorProto::kNoError, "", {"GET"}, 0},
      {"present, fail if exists", true, false, true, false, {}, ErrorProto::kAlreadyExists,
       "Disk with same name exists: d1", {"GET"}, 0},
      {"absent, fail if exists: created", false, false, true, false, {}, ErrorProto::kNoError, "",
       {"GET", "PUT"}, 0},
      {"update of an absent disk", false, true, false, false, {}, ErrorProto::kNonExistent,
       "Disk d1 does not exists.", {"GET"}, 0},
      {"update wins over fail if exists", true, true, true, false, {}, ErrorProto::kNoError, "",
       {"GET", "PUT"}, 0},
      {"poll: creating then succeeded", false, false, false, true,
       {R"({"properties":{"provisioningState":"Creating"}})", kDisk}, ErrorProto::kNoError, "", {"GET", "GET"},
       60},
      {"poll: failed", false, false, false, true, {R"({"properties":{"provisioningState":"Failed"}})"},
       ErrorProto::kCloudInternalError, "Creation of disk failed for: d1 response: {", {"GET"}, 0},
      {"poll: lower-case state", false, false, false, true,
       {R"({"properties":{"provisioningState":"succeeded"}})"}, ErrorProto::kCloudInternalError,
       "Unknown status for disk creation for disk: d1, status: succeeded", {"GET"}, 0},
      {"poll: no state", false, false, false, true, {R"({"name":"d1"})"}, ErrorProto::kCloudInternalError,
       "Creation of disk failed: {", {"GET"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value gets(Json::arrayValue);
    if (c.poll_status_only) {
      for (const auto& g : c.gets) gets.append(CloudRestFake::Answer(200, g));
    } else {
      gets.append(c.present ? CloudRestFake::Answer(200, kDisk) : CloudRestFake::Answer(404, "{}"));
    }
    ASSERT_TRUE(fake_->Script("GET", path, gets));
    ASSERT_TRUE(fake_->Script("PUT", path, CloudRestFake::Answer(200, kDisk)));
    AzureConnectorInterface::CreateOrUpdateManagedDiskParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.disk_info = std::make_shared<DiskOrSnapshotInfo>();
    p.disk_info->set_name("d1");
    p.disk_info->set_location("westus");
    p.is_update = c.is_update;
    p.fail_if_exists = c.fail_if_exists;
    p.poll_status_only = c.poll_status_only;
    auto op = std::make_shared<CreateOrUpdateManagedDiskOp>(std::move(p));
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail().rfind(c.detail, 0), 0u) << op->error_detail();
    std::vector<std::string> methods;
    for (const auto& r : fake_->Requests()) methods.push_back(r["method"].asString());
    EXPECT_EQ(methods, c.methods);
    EXPECT_EQ(NowSecs() - start, c.secs);
    if (c.want == ErrorProto::kNoError) {
      EXPECT_EQ(op->result()->properties().provisioning_state(), "Succeeded");
    }
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
