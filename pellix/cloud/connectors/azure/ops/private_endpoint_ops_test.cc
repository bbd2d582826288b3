// Private endpoints and disk accesses on the cloud REST fake: creation with
// its waits, the DNS record, and the rollbacks of what a failure leaves.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/ops/create_disk_access_op.h"
#include "pellix/cloud/connectors/azure/ops/create_private_endpoint_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_private_endpoint_op.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr char kPe[] = "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Network/privateEndpoints/pe1";
constexpr char kDa[] = "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Compute/diskAccesses/da1";
// Written without a leading slash, unlike the other paths, because this is the value given to
// FLAGS_private_dns_zone_id. The requests built from it are still expected at kRecord, which
// begins with one.
constexpr char kZone[] = "subscriptions/sub-1/resourceGroups/dns/providers/Microsoft.Network/privateDnsZones/z";
constexpr char kRecord[] =
    "/subscriptions/sub-1/resourceGroups/dns/providers/Microsoft.Network/privateDnsZones/z/A/pe1";

// Builds the body of an endpoint read. 'state' fills both the endpoint's own provisioning state
// and that of its single connection, so the two cannot differ here; 'status' is the approval.
// 'dns' is pasted in unquoted and must itself be valid JSON, such as [] or kDns.
std::string Endpoint(const std::string& state, const std::string& status, const std::string& dns) {
  return R"({"id":"pe-id","properties":{"provisioningState":")" + state +
         R"(","privateLinkServiceConnections":[{"properties":{"provisioningState":")" + state +
         R"(","privateLinkServiceConnectionState":{"status":")" + status + R"("}}}],"customDnsConfigs":)" + dns +
         "}}";
}
// One config with one address, the shape that creation accepts; its fqdn and address are what the
// tests expect back in the result.
const char kDns[] = R"([{"fqdn":"pe1.privatelink.blob.core.windows.net","ipAddresses":["10.1.0.5"]}])";

class PrivateEndpointOpsTest : public ArmOpTest {
 protected:
  // A complete set of arguments whose name and group match kPe. Tests blank or add single fields
  // before moving it into an op.
  AzureConnectorInterface::CreatePrivateEndpointParams EndpointParams() {
    AzureConnectorInterface::CreatePrivateEndpointParams p;
    p.base_params = Base();
    p.name = "pe1";
    p.location = "westus";
    p.resource_group_name = "rg";
    p.vnet_name = "vnet";
    p.subnet_name = "sn";
    p.private_link_service_id = "link-id";
    return p;
  }
  // Counts the requests that begin with the method and path. rfind with position 0 is a prefix
  // test, so the query string can be left out, but a longer path with the same beginning would
  // count too.
  int Count(const std::string& method, const std::string& path) {
    int n = 0;
    for (const auto& s : Seen()) n += s.rfind(method + " " + path, 0) == 0;
    return n;
  }
};

TEST_F(PrivateEndpointOpsTest, CreatesAndWaitsForApproval) {
  ASSERT_TRUE(fake_->Script("PUT", kPe, CloudRestFake::Answer(201, "")));
  // The answers in an array are served in turn: the first read finds the endpoint still updating
  // and makes the op read again, the second ends the wait.
  Json::Value gets(Json::arrayValue);
  gets.append(CloudRestFake::Answer(200, Endpoint("Updating", "Approved", "[]")));
  gets.append(CloudRestFake::Answer(200, Endpoint("Succeeded", "Approved", kDns)));
  ASSERT_TRUE(fake_->Script("GET", kPe, gets));
  auto p = EndpointParams();
  p.tags = {std::make_shared<std::pair<std::string, std::string>>("t", "1")};
  auto op = std::make_shared<CreatePrivateEndpointOp>(std::move(p));
  const int64_t start = NowSecs();
  ASSERT_TRUE(RunToEnd(op));
  ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(op->result()->private_endpoint_id, "pe-id");
  EXPECT_EQ(op->result()->fqdn, "pe1.privatelink.blob.core.windows.net");
  EXPECT_EQ(op->result()->private_ip, "10.1.0.5");
  // Two reads take 10 seconds in all, which is 5 for each read.
  EXPECT_EQ(NowSecs() - start, 10);
  const Json::Value reqs = fake_->Requests();
  // The PUT and the two reads. With no DNS zone set in this test, no record request follows.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0]["path"].asString(), std::string(kPe) + "?api-version=2021-02-01");
  // The body is compared as text, so the order of the members matters as well as their values. The
  // connection's name is the endpoint's name with "plsc" added, and the subnet id is put together
  // from the subscription, group, vnet and subnet.
  EXPECT_EQ(reqs[0]["body"].asString(),
            R"({"location":"westus","tags":{"t":"1"},"properties":{"privateLinkServiceConnections":)"
            R"([{"name":"pe1plsc","properties":{"privateLinkServiceId":"link-id","groupIds":["disks"]}}],)"
            R"("subnet":{"id":"/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Network/)"
            R"(virtualNetworks/vnet/subnets/sn"}}})");
}

TEST_F(PrivateEndpointOpsTest, FailureBeforeApprovalDeletesTheEndpoint) {
  // 'get' answers the read that follows the PUT, and 'deleted' tells whether the op must then take
  // the endpoint away again. The second body has no connection list, which counts as size 0 and
  // fails the check for exactly 1.
  struct Case {
    std::string name;
    std::string get;
    ErrorProto::Type want;
    std::string detail;
    bool deleted;
  } cases[] = {
      {"not approved", Endpoint("Succeeded", "Pending", kDns), ErrorProto::kCloudInternalError,
       "Private link service connection status is not approved,'connection status' is: Pending", true},
      {"no connection", R"({"properties":{"provisioningState":"Succeeded"}})", ErrorProto::kInvalidRequest,
       "Sanity check failed at line: response.properties().private_link_service_connections().size() == 1", true},
      // Confirmed endpoints stay: the id was recorded before the check failed.
      {"two dns configs", Endpoint("Succeeded", "Approved", std::string("[{},{}]")), ErrorProto::kInvalidRequest,
       "Sanity check failed at line: response.properties().custom_dns_configs().size() == 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the scripts and requests of the case before. The last case expects no DELETE at all,
    // and the two before it each made one.
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("PUT", kPe, CloudRestFake::Answer(200, "")));
    ASSERT_TRUE(fake_->Script("GET", kPe, CloudRestFake::Answer(200, c.get)));
    ASSERT_TRUE(fake_->Script("DELETE", kPe, CloudRestFake::Answer(202, "")));
    auto op = std::make_shared<CreatePrivateEndpointOp>(EndpointParams());
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want);
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(Count("DELETE", kPe), c.deleted ? 1 : 0);
  }
}

TEST_F(PrivateEndpointOpsTest, EmptyArgumentsAreSanityFailures) {
  auto p = EndpointParams();
  // Two arguments are blank but the error names the location, which pins the order of the checks:
  // location before subnet.
  p.location.clear();
  p.subnet_name.clear();
  auto op = std::make_shared<CreatePrivateEndpointOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
  // No answer is scripted for the clean-up deletion; whatever it gets, the sanity failure stays
  // the reported error.
  EXPECT_EQ(op->error_detail(), "Sanity check failed at line: !params_.location.empty()");
  // The clean-up deletion still runs for the name it was given.
  EXPECT_EQ(Seen(), std::vector<std::string>{"DELETE " + std::string(kPe) + "?api-version=2021-02-01"});
}

TEST_F(PrivateEndpointOpsTest, DnsRecordIsMadeAndVerified) {
  // Restores the flags when the test ends. A zone id left set would add record requests to later
  // tests, such as the creation test that expects exactly three requests. It has to be built
  // before the flag is changed.
  gflags::FlagSaver saver;
  FLAGS_private_dns_zone_id = kZone;
  ASSERT_TRUE(fake_->Script("PUT", kPe, CloudRestFake::Answer(200, "")));
  ASSERT_TRUE(fake_->Script("GET", kPe, CloudRestFake::Answer(200, Endpoint("Succeeded", "Approved", kDns))));
  // The record is read twice: the 404 shows that the name is free and leads to the PUT, and the
  // second read confirms it. That second answer carries a ttl but no address, and the op still
  // succeeds.
  Json::Value record_gets(Json::arrayValue);
  record_gets.append(CloudRestFake::Answer(404, ""));
  record_gets.append(CloudRestFake::Answer(200, R"({"properties":{"ttl":3600}})"));
  ASSERT_TRUE(fake_->Script("GET", kRecord, record_gets));
  ASSERT_TRUE(fake_->Script("PUT", kRecord, CloudRestFake::Answer(201, "{}")));
  auto op = std::make_shared<CreatePrivateEndpointOp>(EndpointParams());
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const Json::Value reqs = fake_->Requests();
  // In order: endpoint PUT, endpoint GET, record GET with 404, record PUT, record GET with 200.
  // The PUT of the record is therefore index 3, and the record step starts at index 2.
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[3]["method"].asString(), "PUT");
  EXPECT_EQ(reqs[3]["path"].asString(), std::string(kRecord) + "?api-version=2020-06-01");
  EXPECT_EQ(reqs[3]["body"].asString(), R"({"properties":{"ttl":3600,"aRecords":[{"ipv4Address":"10.1.0.5"}]}})");
  // Every request of the record step asks not to replace an existing record
  // set; the endpoint's own requests do not.
  for (Json::Value::ArrayIndex i = 0; i < reqs.size(); ++i) {
    // Header values are kept as an array for each name, so a header that was not sent reads as
    // null and one sent once has size 1. The list is const, so looking up a missing name adds
    // nothing to it.
    const Json::Value& sent = reqs[i]["headers"]["If-None-Match"];
    if (i < 2) {
      EXPECT_TRUE(sent.isNull()) << i;
    } else {
      ASSERT_EQ(sent.size(), 1u) << i;
      EXPECT_EQ(sent[0].asString(), "*") << i;
    }
  }
}

TEST_F(PrivateEndpointOpsTest, DnsRecordNamingAnotherAddressIsRefused) {
  gflags::FlagSaver saver;
  FLAGS_private_dns_zone_id = kZone;
  ASSERT_TRUE(fake_->Script("PUT", kPe, CloudRestFake::Answer(200, "")));
  ASSERT_TRUE(fake_->Script("GET", kPe, CloudRestFake::Answer(200, Endpoint("Succeeded", "Approved", kDns))));
  ASSERT_TRUE(fake_->Script("GET", kRecord,
                            CloudRestFake::Answer(200, R"({"properties":{"aRecords":[{"ipv4Address":"10.9.9.9"}]}})")));
  auto op = std::make_shared<CreatePrivateEndpointOp>(EndpointParams());
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNameAlreadyExists);
  EXPECT_EQ(op->error_detail(),
            "Couldnt create dns record fqdn with different ip already present fqdn name : "
            "pe1.privatelink.blob.core.windows.net ip in record :10.9.9.9 ip in PE :10.1.0.5");
}

TEST_F(PrivateEndpointOpsTest, DeletionRemovesTheRecordOnlyWhileItNamesTheEndpoint) {
  gflags::FlagSaver saver;
  FLAGS_private_dns_zone_id = kZone;
  // The record's address is compared with the private_ip passed in the params, 10.1.0.5. The other
  // address differs in its last digit alone, and a 404 leaves nothing to delete.
  struct Case {
    std::string name;
    Json::Value record;
    bool record_deleted;
  } cases[] = {
      {"same address", CloudRestFake::Answer(200, R"({"properties":{"aRecords":[{"ipv4Address":"10.1.0.5"}]}})"),
       true},
      {"other address", CloudRestFake::Answer(200, R"({"properties":{"aRecords":[{"ipv4Address":"10.1.0.6"}]}})"),
       false},
      {"no record", CloudRestFake::Answer(404, ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    // The endpoint's own deletion is refused; the record step follows anyway.
    ASSERT_TRUE(fake_->Script("DELETE", kPe, CloudRestFake::Answer(403, "")));
    ASSERT_TRUE(fake_->Script("GET", kRecord, c.record));
    // Scripted in every case, so that a count of 0 below comes from the op's own choice and not
    // from a lacking answer.
    ASSERT_TRUE(fake_->Script("DELETE", kRecord, CloudRestFake::Answer(200, "")));
    AzureConnectorInterface::DeletePrivateEndpointParams p;
    p.base_params = Base();
    p.name = "pe1";
    p.resource_group_name = "rg";
    p.fqdn = "pe1.privatelink.blob.core.windows.net";
    p.private_ip = "10.1.0.5";
    auto op = std::make_shared<DeletePrivateEndpointOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    // The refused deletion of the endpoint does not become the op's error.
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(Count("DELETE", kRecord), c.record_deleted ? 1 : 0);
    // One read decides, and no second one confirms the deletion. The version is part of the prefix
    // here, so it is checked as well.
    EXPECT_EQ(Count("GET", std::string(kRecord) + "?api-version=2020-06-01"), 1);
  }
}

// Builds on the endpoint fixture because a disk access can create an endpoint of its own, with the
// same arguments and the same scripted paths.
class DiskAccessOpsTest : public PrivateEndpointOpsTest {
 protected:
  std::shared_ptr<CreateDiskAccessOp> NewOp(bool endpoint) {
    AzureConnectorInterface::CreateDiskAccessParams p;
    p.base_params = Base();
    p.name = "da1";
    p.resource_group_name = "rg";
    p.location = "westus";
    p.create_private_endpoint = endpoint;
    p.private_endpoint_params = EndpointParams();
    // Left blank since the caller cannot know it yet: the op has to fill in the id of the disk
    // access it has just made. The rollback test checks that "da-id" arrives in the endpoint's
    // PUT.
    p.private_endpoint_params.private_link_service_id.clear();
    return std::make_shared<CreateDiskAccessOp>(std::move(p));
  }
  // The DELETE requests in the order they came.
  std::vector<std::string> Deletes() {
    std::vector<std::string> out;
    for (const auto& s : Seen()) {
      // "DELETE " is 7 characters long, and the cut ends before the query: in "DELETE /a?x=1" the
      // '?' is at 9, so 9 - 7 = 2 characters remain, "/a". This lets the lists be compared with
      // kPe and kDa directly.
      if (s.rfind("DELETE ", 0) == 0) out.push_back(s.substr(7, s.find('?') - 7));
    }
    return out;
  }
};

// The answer that ends the first wait. It has no connection list, which is accepted at that point
// because no endpoint exists yet.
constexpr char kDaReady[] = R"({"id":"da-id","properties":{"provisioningState":"Succeeded"}})";

TEST_F(DiskAccessOpsTest, WithoutEndpointEndsWhenProvisioned) {
  ASSERT_TRUE(fake_->Script("PUT", kDa, CloudRestFake::Answer(200, "{}")));
  Json::Value gets(Json::arrayValue);
  // Three unfinished reads before the ready one, so the op must keep polling beyond a single
  // retry.
  for (int i = 0; i < 3; ++i) gets.append(CloudRestFake::Answer(200, R"({"properties":{"provisioningState":"Updating"}})"));
  gets.append(CloudRestFake::Answer(200, kDaReady));
  ASSERT_TRUE(fake_->Script("GET", kDa, gets));
  auto op = NewOp(false);
  const int64_t start = NowSecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(op->result()->disk_access_id, "da-id");
  // Four reads in 20 seconds, again 5 for each.
  EXPECT_EQ(NowSecs() - start, 20);
  // The body holds the location alone: without tags in the params, no empty "tags" member is sent.
  EXPECT_EQ(fake_->Requests()[0]["body"].asString(), R"({"location":"westus"})");
}

TEST_F(DiskAccessOpsTest, FailedStateDeletesNothing) {
  ASSERT_TRUE(fake_->Script("PUT", kDa, CloudRestFake::Answer(201, "")));
  ASSERT_TRUE(fake_->Script("GET", kDa, CloudRestFake::Answer(200, R"({"properties":{"provisioningState":"Failed"}})")));
  // An endpoint is asked for, so a rollback of either resource would show up in Deletes(). A disk
  // access that reports Failed must cause neither.
  auto op = NewOp(true);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kCloudInternalError);
  EXPECT_EQ(op->error_detail(), "Unable to create disk access.");
  EXPECT_TRUE(Deletes().empty());
}

TEST_F(DiskAccessOpsTest, RollbacksRemoveEndpointThenDiskAccess) {
  // Each case fails at a later or earlier point of the same run, and 'deletes' gives the exact
  // order of the removals: the endpoint links to the disk access, so it goes first. In the second
  // case the endpoint's removal gets a 403, yet the disk access is still deleted and the error
  // stays the rejected connection. In the third the endpoint's own op fails, and kPe must appear
  // once, not once for each op.
  struct Case {
    std::string name;
    std::string endpoint_get;  // the endpoint's answer to its confirming read
    std::string confirm;       // the disk access's answer once the endpoint exists
    Json::Value endpoint_delete;
    ErrorProto::Type want;
    std::string detail;
    std::vector<std::string> deletes;
  } cases[] = {
      {"connection list empty", Endpoint("Succeeded", "Approved", kDns),
       R"({"properties":{"provisioningState":"Succeeded","privateEndpointConnections":[]}})",
       CloudRestFake::Answer(200, ""), ErrorProto::kInvalidRequest,
       "Sanity check failed at line: response.properties().private_endpoint_connections().size() == 1",
       {kPe, kDa}},
      {"endpoint removal fails", Endpoint("Succeeded", "Approved", kDns),
       R"({"properties":{"provisioningState":"Succeeded","privateEndpointConnections":[{"properties":)"
       R"({"provisioningState":"Succeeded","privateLinkServiceConnectionState":{"status":"Rejected"}}}]}})",
       CloudRestFake::Answer(403, ""), ErrorProto::kCloudInternalError,
       "Private endpoint connection status is not approved,  'connection status is': Rejected", {kPe, kDa}},
      // The endpoint op removes its own unconfirmed endpoint; the disk access
      // then removes only itself.
      {"endpoint never approved", Endpoint("Succeeded", "Pending", kDns), "", CloudRestFake::Answer(200, ""),
       ErrorProto::kCloudInternalError,
       "Private link service connection status is not approved,'connection status' is: Pending", {kPe, kDa}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("PUT", kDa, CloudRestFake::Answer(200, "")));
    Json::Value da_gets(Json::arrayValue);
    da_gets.append(CloudRestFake::Answer(200, kDaReady));
    // An empty 'confirm' means that the endpoint never came to exist, so the disk access is read
    // once and needs no second answer.
    if (!c.confirm.empty()) da_gets.append(CloudRestFake::Answer(200, c.confirm));
    ASSERT_TRUE(fake_->Script("GET", kDa, da_gets));
    ASSERT_TRUE(fake_->Script("PUT", kPe, CloudRestFake::Answer(200, "")));
    ASSERT_TRUE(fake_->Script("GET", kPe, CloudRestFake::Answer(200, c.endpoint_get)));
    ASSERT_TRUE(fake_->Script("DELETE", kPe, c.endpoint_delete));
    ASSERT_TRUE(fake_->Script("DELETE", kDa, CloudRestFake::Answer(200, "")));
    auto op = NewOp(true);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want);
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(Deletes(), c.deletes);
    // The id stays in the result even though the disk access has been deleted, so a caller must
    // look at the error before using it.
    EXPECT_EQ(op->result()->disk_access_id, "da-id");
    // The endpoint was asked to link to the disk access just made.
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() == "PUT" && r["path"].asString().rfind(kPe, 0) == 0) {
        EXPECT_NE(r["body"].asString().find(R"("privateLinkServiceId":"da-id")"), std::string::npos);
      }
    }
  }
}

// Unlike the endpoint op, which still sends a deletion after a failed argument check, this one
// must send no request whatever is blank.
TEST_F(DiskAccessOpsTest, EmptyArgumentsSendNothing) {
  const struct {
    const char* clear;
    const char* detail;
  } cases[] = {
      {"all", "Sanity check failed at line: !params_.name.empty()"},
      {"location and group", "Sanity check failed at line: !params_.location.empty()"},
      {"group", "Sanity check failed at line: !params_.resource_group_name.empty()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clear);
    ASSERT_TRUE(fake_->Reset());
    AzureConnectorInterface::CreateDiskAccessParams p;
    p.base_params = Base();
    // The resource group is never set, so it is blank in all three cases. "all" blanks the name
    // and location too, "location and group" keeps the name, and "group" keeps both. Each error
    // names the first blank one, which fixes the order: name, location, group.
    p.name = std::string(c.clear) == "all" ? "" : "da1";
    p.location = std::string(c.clear) == "group" ? "westus" : "";
    p.create_private_endpoint = true;
    auto op = std::make_shared<CreateDiskAccessOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_TRUE(Seen().empty());
    EXPECT_TRUE(op->result()->disk_access_id.empty());
  }
}

// The disk access's own view of the endpoint connection decides once the
// endpoint exists: approved and settling polls again, anything else not
// approved ends it at once.
TEST_F(DiskAccessOpsTest, ConnectionConfirmation) {
  // 'state' is the disk access's own provisioning state, 'connection' that of its one endpoint
  // connection, and 'status' the approval of that connection. Keeping them apart allows an
  // approved connection that is still settling.
  const auto confirm = [](const std::string& state, const std::string& connection, const std::string& status) {
    return R"({"id":"da-id","properties":{"provisioningState":")" + state +
           R"(","privateEndpointConnections":[{"properties":{"provisioningState":")" + connection +
           R"(","privateLinkServiceConnectionState":{"status":")" + status + R"("}}}]}})";
  };
  struct Case {
    std::string name;
    std::vector<std::string> confirms;
    ErrorProto::Type want;
    std::string detail;
    std::vector<std::string> deletes;
  };
  // The first case must read again after "Updating" with "Approved". In the second, "Pending" ends
  // the op although both states are still "Updating", so the approval outweighs the progress.
  const std::vector<Case> cases = {
      {"updating then approved", {confirm("Updating", "Updating", "Approved"), confirm("Succeeded", "Succeeded", "Approved")},
       ErrorProto::kNoError, "", {}},
      {"updating and pending", {confirm("Updating", "Updating", "Pending")}, ErrorProto::kCloudInternalError,
       "Private endpoint connection status is not approved,  'connection status is': Pending", {kPe, kDa}},
      {"succeeded and pending", {confirm("Succeeded", "Succeeded", "Pending")}, ErrorProto::kCloudInternalError,
       "Private endpoint connection status is not approved,  'connection status is': Pending", {kPe, kDa}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("PUT", kDa, CloudRestFake::Answer(200, "")));
    Json::Value da_gets(Json::arrayValue);
    da_gets.append(CloudRestFake::Answer(200, kDaReady));
    for (const auto& body : c.confirms) da_gets.append(CloudRestFake::Answer(200, body));
    ASSERT_TRUE(fake_->Script("GET", kDa, da_gets));
    ASSERT_TRUE(fake_->Script("PUT", kPe, CloudRestFake::Answer(200, "")));
    // The endpoint's own read is approved in each case, so a failure here can come from the disk
    // access's view of the connection alone.
    ASSERT_TRUE(fake_->Script("GET", kPe, CloudRestFake::Answer(200, Endpoint("Succeeded", "Approved", kDns))));
    ASSERT_TRUE(fake_->Script("DELETE", kPe, CloudRestFake::Answer(200, "")));
    ASSERT_TRUE(fake_->Script("DELETE", kDa, CloudRestFake::Answer(200, "")));
    auto op = NewOp(true);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(Deletes(), c.deletes);
    // One read finds the disk access ready before the endpoint is made, then one follows for each
    // confirming answer: 3 for the first case, 2 for the others. A further poll after "Pending"
    // would break the count.
    EXPECT_EQ(Count("GET", kDa), 1 + static_cast<int>(c.confirms.size()));
    EXPECT_EQ(op->result()->disk_access_id, "da-id");
    // Both ids remain in the result after a rollback too, as the last two cases show.
    EXPECT_EQ(op->result()->private_endpoint_id, "pe-id");
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
