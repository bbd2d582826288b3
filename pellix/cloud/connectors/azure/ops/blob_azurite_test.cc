// The Blob service operations against azurite: containers, page blobs,
// ranges, properties, snapshots, listings, copies and deletions, on HTTPS
// with an account key made here. Keys are read from the cloud REST fake's
// listKeys, which answers azurite's key. Skips without azurite.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/connectors/azure/ops/copy_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/create_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/create_storage_container_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/get_blob_properties_op.h"
#include "pellix/cloud/connectors/azure/ops/get_blob_range_op.h"
#include "pellix/cloud/connectors/azure/ops/get_page_ranges_op.h"
#include "pellix/cloud/connectors/azure/ops/list_storage_blobs_op.h"
#include "pellix/cloud/connectors/azure/ops/list_storage_containers_op.h"
#include "pellix/cloud/connectors/azure/ops/set_blob_properties_op.h"
#include "pellix/cloud/connectors/azure/ops/snapshot_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"
#include "pellix/cloud/connectors/azure/ops/write_page_range_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_tarvex_vms_op.h"
#include "testing/azurite/azurite_peer.h"
#include "util/misc/base64_utils.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;
using Params = AzureConnectorInterface;

// The fixture keeps one azurite process and one account key for the suite, while each test points
// the blob endpoint flag at it and scripts the key lookup on the fake. Helpers fill the common
// parameters, run an operation to its end and hand back its error or the operation itself, so
// tests can check failures as well as results. Containers outlive the test that made them, so the
// tests use different container names and a listing of the account may show those of others. Data
// written through one operation is checked by reading it back through another. Switching the
// subscription type changes the path of the key lookup, so the keys have to be scripted again
// after it.
std::string Base64(const std::string& bytes) {
  std::string out;
  googleapis::strings::Base64Escape(bytes, &out);
  return out;
}

// Supplies both account keys and page data. Random page data makes a read from a wrong offset show
// up as a mismatch.
std::string RandomBytes(size_t n) {
  std::string s(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
  return s;
}

// The form of a Content-MD5 header: the 16 raw digest bytes in Base64, not their hex text.
std::string Md5Base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return Base64(std::string(reinterpret_cast<char*>(digest), length));
}

// Fixture state splits in two: the static server, account and key last for the suite, while the
// endpoint flag and the scripted keys are set up per test.
class BlobAzuriteTest : public ArmOpTest {
 protected:
  static void SetUpTestSuite() {
    ArmOpTest::SetUpTestSuite();
    // Without the fake there are no certificate files to start azurite with. azurite_ then stays
    // null and why_ keeps its initial text, which SetUp shows as the reason for skipping.
    if (!fake_) return;
    // The process id keeps test processes running at the same time on different accounts; process
    // 4321 gets "acct4321".
    account_ = new std::string("acct" + std::to_string(getpid()));
    key_ = new std::string(Base64(RandomBytes(64)));
    // The suite owns the released pointer until TearDownTestSuite. It is null when the start
    // failed.
    azurite_ = tarvex::testing::AzuritePeer::Start(*account_, *key_, fake_->cert_file(), fake_->key_file(), why_)
                   .release();
  }
  static void TearDownTestSuite() {
    // Stopped before the base class tears down the fake, whose certificate files it was started
    // with.
    delete azurite_;
    azurite_ = nullptr;
    ArmOpTest::TearDownTestSuite();
  }
  void SetUp() override {
    ArmOpTest::SetUp();
    // A skip inside the base SetUp returns from that function alone, so it has to be checked here
    // before the rest runs.
    if (IsSkipped()) return;
    if (!azurite_) GTEST_SKIP() << *why_;
    FLAGS_pellix_azure_blob_endpoint = azurite_->host();
    // Has to follow the base SetUp, because the scripted path is chosen from the context's
    // subscription type.
    ScriptKeys(*key_);
  }
  void TearDown() override {
    // The flag is process-wide; left set, it would send the blob calls of later tests to this
    // server. TearDown runs after a skipped SetUp too.
    FLAGS_pellix_azure_blob_endpoint = "";
    ArmOpTest::TearDown();
  }

  // listKeys of the account answers 'key' first.
  void ScriptKeys(const std::string& key) {
    // On Azure Stack the key lookup is scripted under an extra leading "/reg.hub.example" segment,
    // so a script made for one subscription type does not serve the other.
    const std::string path = IsAzureStackEntity(ctx_->subscription_type())
                                 ? "/reg.hub.example" + KeysPath()
                                 : KeysPath();
    // The key goes into the JSON unescaped, which works because the Base64 alphabet has no quote
    // or backslash.
    fake_->Script("POST", path,
                  Repeat(CloudRestFake::Answer(200, R"({"keys":[{"keyName":"key1","value":")" + key +
                                                        R"("},{"keyName":"key2","value":"a2V5Mg=="}]})")));
  }
  // The subscription and the group "rg" here must match what the tests pass to the operations, or
  // the lookup asks for a path that was not scripted.
  static std::string KeysPath() {
    return "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Storage/storageAccounts/" + *account_ +
           "/listKeys";
  }
  // Works for a parameter struct that has base_params and storage_params. It fills in the right
  // key, which a test can overwrite before building the operation.
  template <typename P>
  P Storage(const std::string& container) {
    P p;
    p.base_params = Base();
    p.storage_params.resource_group_name = "rg";
    p.storage_params.storage_account_name = *account_;
    p.storage_params.storage_container_name = container;
    p.storage_params.storage_access_key = *key_;
    return p;
  }
  // Runs 'op' and returns its error, with its detail in a failure message.
  ErrorProto::Type Run(const std::shared_ptr<misc::BaseOp>& op) {
    // A run that does not end is recorded as a failure, but the error is still returned so the
    // caller goes on.
    EXPECT_TRUE(RunToEnd(op));
    // Logged here because a test that expects an error passes without printing the detail.
    if (op->error() != ErrorProto::kNoError) LOG(INFO) << "op ended: " << op->error_detail();
    return static_cast<ErrorProto::Type>(op->error());
  }
  // Through the Blob service, as on Azure Stack; the context stays as it was.
  void MakeContainer(const std::string& name) {
    // Remembered rather than assumed, since a test may already be on Azure Stack when it calls
    // this.
    const SubscriptionType type = ctx_->subscription_type();
    UseContext(kAzureStackCommercial);
    // SetUp scripted the path of the earlier subscription type; the stack context asks under the
    // other one.
    ScriptKeys(*key_);
    auto op = std::make_shared<CreateStorageContainerOp>(
        Params::CreateStorageContainerParams{Base(), *account_, name, "rg"});
    // EXPECT and not ASSERT, so that a failure still reaches the line that restores the context.
    EXPECT_EQ(Run(op), ErrorProto::kNoError) << op->error_detail();
    UseContext(type);
  }
  // Page blobs come in 512-byte pages, so 'size' must be a multiple of 512. A failed ASSERT leaves
  // this helper alone; the calling test carries on.
  void MakePageBlob(const std::string& container, const std::string& blob, int64_t size) {
    auto p = Storage<Params::CreateBlobParams>(container);
    p.blob_name = blob;
    p.blob_size = size;
    auto op = std::make_shared<CreateBlobOp>(std::move(p));
    ASSERT_EQ(Run(op), ErrorProto::kNoError) << op->error_detail();
  }
  // With 'clear' set, 'data' is ignored and clear_length gives the extent; otherwise the length is
  // that of the data. Offset and length must fall on 512-byte boundaries.
  ErrorProto::Type WritePages(const std::string& container, const std::string& blob, int64_t offset,
                              const std::string& data, bool clear = false, int64_t clear_length = 0) {
    auto p = Storage<Params::WritePageRangeParams>(container);
    p.dest_blob_name = blob;
    p.dest_offset = offset;
    p.length = clear ? clear_length : static_cast<int64_t>(data.size());
    p.clear_range = clear;
    if (!clear) p.data = ZeroCopyBuffer::FromString(data);
    return Run(std::make_shared<WritePageRangeOp>(std::move(p)));
  }
  // Returns the finished operation whatever its outcome, so a caller should check error() before
  // trusting result(). Naming a snapshot reads that snapshot instead of the live blob.
  std::shared_ptr<GetBlobPropertiesOp> Properties(const std::string& container, const std::string& blob,
                                                  const std::string& snapshot = "") {
    auto p = Storage<Params::GetBlobPropertiesParams>(container);
    p.blob_name = blob;
    p.snapshot_id = snapshot;
    auto op = std::make_shared<GetBlobPropertiesOp>(std::move(p));
    Run(op);
    return op;
  }
  // With 'prev' set it asks for the pages that changed between that snapshot and 'snapshot';
  // without it, for the pages present. The error is left to the caller, as in Properties.
  std::shared_ptr<GetPageRangesOp> Ranges(const std::string& container, const std::string& blob,
                                          const std::string& snapshot = "", const std::string& prev = "") {
    auto p = Storage<Params::GetPageRangesParams>(container);
    p.blob_name = blob;
    p.snapshot = snapshot;
    p.prev_snapshot = prev;
    auto op = std::make_shared<GetPageRangesOp>(std::move(p));
    Run(op);
    return op;
  }
  // The snapshot's id, needed to address it later, is in the result of the returned operation.
  std::shared_ptr<SnapshotBlobOp> Snapshot(const std::string& container, const std::string& blob) {
    auto p = Storage<Params::SnapshotBlobParams>(container);
    p.storage_resource_group_name = "rg";
    p.blob_name = blob;
    auto op = std::make_shared<SnapshotBlobOp>(std::move(p));
    Run(op);
    return op;
  }

  static std::string* account_;
  static std::string* key_;
  static std::string* why_;
  static tarvex::testing::AzuritePeer* azurite_;
};

std::string* BlobAzuriteTest::account_ = nullptr;
std::string* BlobAzuriteTest::key_ = nullptr;
// The text for a suite whose fake never started. A failed azurite start gets this string to write
// its own reason into.
std::string* BlobAzuriteTest::why_ = new std::string("cloud REST fake unavailable");
tarvex::testing::AzuritePeer* BlobAzuriteTest::azurite_ = nullptr;

using RangeList = std::vector<std::pair<int64_t, int64_t>>;

TEST_F(BlobAzuriteTest, ContainerCreationOnTheStackPathAndListing) {
  // The test stays on Azure Stack throughout: MakeContainer restores the type it found, which is
  // this one.
  UseContext(kAzureStackCommercial);
  ScriptKeys(*key_);
  progress_.clear();
  MakeContainer("stackdisks");
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Creating storage container: stackdisks"), progress_.end());
  // Made once: the second run finds it listed.
  progress_.clear();
  MakeContainer("stackdisks");
  // The progress line is what tells the two runs apart, since both end without an error.
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Storage container stackdisks already exists."),
            progress_.end());
  MakeContainer("stackother");

  auto list = std::make_shared<std::vector<Params::ListEntityResult>>();
  Params::ListStorageContainersParams p{Base(), *account_, *key_, list};
  ASSERT_EQ(Run(std::make_shared<ListStorageContainersOp>(std::move(p))), ErrorProto::kNoError);
  std::vector<std::string> ids;
  for (const auto& e : *list) ids.push_back(e.id);
  // Looks for single entries instead of comparing the whole list, because other tests leave
  // containers in the same account.
  EXPECT_NE(std::find(ids.begin(), ids.end(), *account_ + "/c/stackdisks"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), *account_ + "/c/stackother"), ids.end());
}

TEST_F(BlobAzuriteTest, WrongKeyIsRefusedAndARefusedListingListsNothing) {
  MakeContainer("refused");
  // Well-formed Base64 on purpose: a malformed key would end the operation with kInvalidRequest
  // before a request is sent, and the server's refusal would go untested.
  const std::string wrong = Base64(RandomBytes(64));
  auto p = Storage<Params::CreateBlobParams>("refused");
  p.storage_params.storage_access_key = wrong;
  p.blob_name = "b";
  p.blob_size = 512;
  auto op = std::make_shared<CreateBlobOp>(std::move(p));
  EXPECT_EQ(Run(op), ErrorProto::kPermissionDenied);
  // The error text may reach logs, so it must not carry the key.
  EXPECT_EQ(op->error_detail().find(wrong), std::string::npos);

  auto list = std::make_shared<std::vector<Params::ListEntityResult>>();
  auto listing = std::make_shared<ListStorageContainersOp>(Params::ListStorageContainersParams{Base(), *account_, wrong, list});
  // A refused container listing counts as a success with nothing listed, so the empty list is the
  // only sign of it.
  EXPECT_EQ(Run(listing), ErrorProto::kNoError);
  EXPECT_TRUE(list->empty());

  auto blobs = std::make_shared<std::vector<Params::ListEntityResult>>();
  auto blob_listing = std::make_shared<ListStorageBlobsOp>(Params::ListStorageBlobsParams{Base(), *account_, wrong, "refused", blobs});
  // The same refusal is an error when blobs are listed, unlike the container listing above.
  EXPECT_EQ(Run(blob_listing), ErrorProto::kPermissionDenied);
}

TEST_F(BlobAzuriteTest, PageBlobWriteClearRangesReadAndResize) {
  MakeContainer("pages");
  MakePageBlob("pages", "disk.vhd", 1 << 20);
  const std::string a = RandomBytes(4096), b = RandomBytes(8192);
  // Three steps shape the blob: 'a' fills 0-4095, 'b' fills 65536-73727, then the clear takes
  // 0-1023 back out of 'a'.
  ASSERT_EQ(WritePages("pages", "disk.vhd", 0, a), ErrorProto::kNoError);
  ASSERT_EQ(WritePages("pages", "disk.vhd", 65536, b), ErrorProto::kNoError);
  ASSERT_EQ(WritePages("pages", "disk.vhd", 0, "", true, 1024), ErrorProto::kNoError);

  auto ranges = Ranges("pages", "disk.vhd");
  ASSERT_EQ(ranges->error(), ErrorProto::kNoError) << ranges->error_detail();
  // Range ends are inclusive. The clear moves the first start to 1024, and the second ends at
  // 65536 + 8192 - 1 = 73727.
  EXPECT_EQ(ranges->result()->page_ranges, (RangeList{{1024, 4095}, {65536, 73727}}));

  // A ranged read with the service's MD5 of the range.
  auto p = Storage<Params::GetBlobRangeParams>("pages");
  p.blob_name = "disk.vhd";
  // Starts one page into 'b', so an operation that ignored the offset within the written range
  // would return different bytes.
  p.offset = 65536 + 512;
  p.length = 4096;
  p.get_content_md5 = true;
  auto read = std::make_shared<GetBlobRangeOp>(std::move(p));
  ASSERT_EQ(Run(read), ErrorProto::kNoError) << read->error_detail();
  EXPECT_EQ(read->result()->data, b.substr(512, 4096));
  EXPECT_EQ(read->result()->content_length, 4096);
  EXPECT_EQ(read->result()->offset, 65536 + 512);
  // Hashes the data received, so it ties the service's digest to what actually arrived.
  EXPECT_EQ(read->result()->content_md5, Md5Base64(read->result()->data));
  // The cleared pages read back as zeros.
  auto q = Storage<Params::GetBlobRangeParams>("pages");
  q.blob_name = "disk.vhd";
  q.offset = 0;
  q.length = 2048;
  auto cleared = std::make_shared<GetBlobRangeOp>(std::move(q));
  ASSERT_EQ(Run(cleared), ErrorProto::kNoError);
  // The expected 2048 bytes straddle the edge of the clear: 1024 zeros, then bytes 1024-2047 of
  // 'a', which the clear must have left alone.
  EXPECT_EQ(cleared->result()->data, std::string(1024, '\0') + a.substr(1024, 1024));

  auto props = Properties("pages", "disk.vhd");
  ASSERT_EQ(props->error(), ErrorProto::kNoError) << props->error_detail();
  EXPECT_EQ(props->result()->blob_size_bytes(), 1 << 20);
  // The logical size is 512 bytes below the blob size: 1048576 - 512 = 1048064.
  EXPECT_EQ(props->result()->blob_logical_size_bytes(), (1 << 20) - 512);
  EXPECT_EQ(props->result()->blob_name(), "disk.vhd");
  EXPECT_EQ(props->result()->storage_container(), "pages");
  EXPECT_FALSE(props->result()->blob_etag().empty());

  auto s = Storage<Params::SetBlobPropertiesParams>("pages");
  s.blob_name = "disk.vhd";
  s.blob_size = 2 << 20;
  ASSERT_EQ(Run(std::make_shared<SetBlobPropertiesOp>(std::move(s))), ErrorProto::kNoError);
  // Read back through a new request, because the resize reporting success does not show the size
  // the server now holds.
  EXPECT_EQ(Properties("pages", "disk.vhd")->result()->blob_size_bytes(), 2 << 20);

  auto missing = Properties("pages", "none.vhd");
  EXPECT_EQ(missing->error(), ErrorProto::kNonExistent);
}

TEST_F(BlobAzuriteTest, SnapshotsListingCopyAndDeletion) {
  MakeContainer("snaps");
  MakePageBlob("snaps", "base.vhd", 64 * 1024);
  const std::string data = RandomBytes(4096);
  ASSERT_EQ(WritePages("snaps", "base.vhd", 0, data), ErrorProto::kNoError);
  auto snap = Snapshot("snaps", "base.vhd");
  ASSERT_EQ(snap->error(), ErrorProto::kNoError) << snap->error_detail();
  // Kept for the whole test: it addresses the snapshot in the property and range reads and later
  // selects it for deletion.
  const std::string id = snap->result()->snapshot_id;
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(snap->result()->blob_size_bytes, 64 * 1024);
  // The same 512-byte difference as for a live blob: 65536 - 512 = 65024.
  EXPECT_EQ(snap->result()->blob_logical_size_bytes, 64 * 1024 - 512);
  EXPECT_FALSE(snap->result()->blob_etag.empty());
  auto snap_props = Properties("snaps", "base.vhd", id);
  ASSERT_EQ(snap_props->error(), ErrorProto::kNoError);
  EXPECT_EQ(snap_props->result()->snapshot_id(), id);
  // Pages written after the snapshot leave the snapshot's ranges alone.
  ASSERT_EQ(WritePages("snaps", "base.vhd", 8192, RandomBytes(512)), ErrorProto::kNoError);
  // The live blob now also has pages at 8192-8703. Their absence here shows the request was
  // answered from the snapshot.
  EXPECT_EQ(Ranges("snaps", "base.vhd", id)->result()->page_ranges, (RangeList{{0, 4095}}));

  // Server-side copy, followed through x-ms-copy-status.
  Params::CopyBlobParams c;
  c.base_params = Base();
  // No access key is passed for either side, so the group name is what the scripted key lookup is
  // addressed with.
  c.resource_group_name = "rg";
  c.src_storage_account_name = *account_;
  c.src_storage_container_name = "snaps";
  c.src_blob_name = "base.vhd";
  c.dest_storage_account_name = *account_;
  c.dest_storage_container_name = "snaps";
  c.dest_blob_name = "copy.vhd";
  // Makes the operation last until the copy has finished, so the size check that follows does not
  // see a pending copy.
  c.wait_for_completion = true;
  auto copy = std::make_shared<CopyBlobOp>(std::move(c));
  ASSERT_EQ(Run(copy), ErrorProto::kNoError) << copy->error_detail();
  EXPECT_EQ(Properties("snaps", "copy.vhd")->result()->blob_size_bytes(), 64 * 1024);

  auto blobs = std::make_shared<std::vector<Params::ListEntityResult>>();
  ASSERT_EQ(Run(std::make_shared<ListStorageBlobsOp>(Params::ListStorageBlobsParams{Base(), *account_, *key_, "snaps", blobs})),
            ErrorProto::kNoError);
  std::vector<std::string> ids;
  for (const auto& e : *blobs) ids.push_back(e.id);
  // An exact comparison works here because this test alone uses the container. It also shows that
  // the snapshot is not listed as a blob of its own.
  EXPECT_EQ(ids, (std::vector<std::string>{*account_ + "/c/snaps/b/base.vhd", *account_ + "/c/snaps/b/copy.vhd"}));
  // The entry's name is the full blob URL, which the deletion by URL below takes as its input.
  EXPECT_EQ(blobs->front().name, "https://" + azurite_->host() + "/" + *account_ + "/snaps/base.vhd");

  // The snapshot by names, the key looked up; then the copy by its URL.
  Params::DeleteBlobParams d;
  d.base_params = Base();
  d.storage_resource_group_name = "rg";
  d.storage_params.storage_account_name = *account_;
  d.storage_params.storage_container_name = "snaps";
  d.blob_name = "base.vhd";
  d.snapshot_id = id;
  // Cleared so that the first entry checked below comes from the deletion and not from an earlier
  // operation.
  progress_.clear();
  ASSERT_EQ(Run(std::make_shared<DeleteBlobOp>(std::move(d))), ErrorProto::kNoError);
  EXPECT_EQ(progress_.front(), "Finding storage key");
  EXPECT_EQ(Properties("snaps", "base.vhd", id)->error(), ErrorProto::kNonExistent);
  // Deleting with a snapshot id must remove that snapshot and leave the live blob in place.
  EXPECT_EQ(Properties("snaps", "base.vhd")->error(), ErrorProto::kNoError);

  Params::DeleteBlobParams u;
  u.base_params = Base();
  u.storage_resource_group_name = "rg";
  // The last entry is copy.vhd, by the order checked above.
  u.storage_uri = blobs->back().name;
  u.storage_params.storage_access_key = *key_;
  ASSERT_EQ(Run(std::make_shared<DeleteBlobOp>(std::move(u))), ErrorProto::kNoError);
  EXPECT_EQ(Properties("snaps", "copy.vhd")->error(), ErrorProto::kNonExistent);
}

// A cluster VM's deletion: its listing and compute on the fake, then its
// network interface (deleted on the second try, 15 s later) beside its VHD
// blob on azurite.
TEST_F(BlobAzuriteTest, ClusterVmDeletionRemovesItsVhdBlob) {
  MakeContainer("vhds");
  MakePageBlob("vhds", "vm0-os.vhd", 4096);
  // Built on azurite's host, so that the VHD named in the scripted VM leads to the real blob made
  // above.
  const std::string uri = "https://" + azurite_->host() + "/" + *account_ + "/vhds/vm0-os.vhd";
  // The answer names the two resources left to remove after the VM: the VHD by its URL, and the
  // interface by an id whose last segment, nic0, returns in the DELETE path below.
  fake_->Script("GET", "/subscriptions/sub-1/resourceGroups/c10/providers/Microsoft.Compute/virtualMachines/vm0",
                CloudRestFake::Answer(200, R"({"properties":{"vmId":"1","storageProfile":{"osDisk":{"vhd":{"uri":")" +
                                               uri + R"("}}},"networkProfile":{"networkInterfaces":[)"
                                               R"({"id":"/s/networkInterfaces/nic0"}]}}})"));
  // A 204 without a Location completes the VM deletion at once, so the elapsed time measured below
  // comes from the interface.
  fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/c10/providers/microsoft.compute/virtualmachines/vm0",
                CloudRestFake::Answer(204, ""));
  // Answers in the order they are served: the 503 is absorbed by a re-send, the 409 fails the
  // first try, and the 200 ends the second.
  Json::Value nic(Json::arrayValue);
  nic.append(CloudRestFake::Answer(503, "busy"));
  nic.append(CloudRestFake::Answer(409, "in use"));
  nic.append(CloudRestFake::Answer(200, ""));
  fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/vpn/providers/Microsoft.Network/networkInterfaces/nic0",
                nic);
  auto info = std::make_shared<CloudClusterInfo>();
  info->add_vm_vec("vm0");
  // Three groups play different parts: "c10" holds the VM, "vpn" the network interface, and "rg"
  // the storage account whose key is looked up.
  info->set_azure_resource_groups("c10");
  info->set_azure_vpn_resource_group_name("vpn");
  info->set_azure_storage_resource_group_name("rg");
  DeleteTarvexVMsOp::Params p;
  p.op_context = op_context_;
  p.connector_context = ctx_;
  p.cluster_info = info;
  p.progress_reporter = Base().progress_reporter;
  const int64_t start = NowSecs();
  auto op = std::make_shared<DeleteTarvexVMsOp>(std::move(p));
  ASSERT_EQ(Run(op), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(Properties("vhds", "vm0-os.vhd")->error(), ErrorProto::kNonExistent);
  int nic_deletes = 0;
  // The question mark in the pattern ties the match to the end of the resource path, where the
  // query begins. Each match adds one.
  for (const auto& r : fake_->Requests()) nic_deletes += r["path"].asString().find("/nic0?") != std::string::npos;
  // The helper re-sends the 503 at once; the 409 is one failed try.
  EXPECT_EQ(nic_deletes, 3);
  // A lower bound alone, since the pause between the two tries is certain but the rest of the run
  // varies.
  EXPECT_GE(NowSecs() - start, 15);
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Deleting storage uri: " + uri), progress_.end());
}

// Two calls azurite does not serve: it answers a page-range difference with
// every page of the snapshot (prevsnapshot is not applied), and refuses Put
// Page From URL with 501. blob_ops_test plays both on the cloud REST fake.
TEST_F(BlobAzuriteTest, CallsAzuriteDoesNotServe) {
  MakeContainer("diff");
  MakePageBlob("diff", "d.vhd", 64 * 1024);
  ASSERT_EQ(WritePages("diff", "d.vhd", 0, RandomBytes(512)), ErrorProto::kNoError);
  auto first = Snapshot("diff", "d.vhd");
  ASSERT_EQ(first->error(), ErrorProto::kNoError);
  ASSERT_EQ(WritePages("diff", "d.vhd", 4096, RandomBytes(512)), ErrorProto::kNoError);
  auto second = Snapshot("diff", "d.vhd");
  auto diff = Ranges("diff", "d.vhd", second->result()->snapshot_id, first->result()->snapshot_id);
  ASSERT_EQ(diff->error(), ErrorProto::kNoError) << diff->error_detail();
  // A served difference would hold just the page written between the snapshots, 4096-4607. The
  // outcome is recorded in the test report instead of being required.
  const bool applied = diff->result()->page_ranges == RangeList{{4096, 4607}};
  RecordProperty("azurite_applies_prevsnapshot", applied ? "yes" : "no");
  if (!applied) {
    // When the earlier snapshot is ignored, the answer must be exactly the pages of the second
    // snapshot, so other wrong answers still fail.
    EXPECT_EQ(diff->result()->page_ranges, (RangeList{{0, 511}, {4096, 4607}}));
  }

  MakePageBlob("diff", "target.vhd", 64 * 1024);
  auto p = Storage<Params::WritePageRangeParams>("diff");
  p.dest_blob_name = "target.vhd";
  p.write_from_url = true;
  // The source has pages at 0-511 from the first write, which is the 512 bytes requested here.
  p.source_url = "https://" + azurite_->host() + "/" + *account_ + "/diff/d.vhd";
  p.length = 512;
  auto from_url = std::make_shared<WritePageRangeOp>(std::move(p));
  Run(from_url);
  RecordProperty("put_page_from_url", base::Error::ToString(from_url->error()));
  // Either outcome is accepted, but a failure has to carry the 501; a refusal for another reason,
  // such as a bad signature, fails the test.
  if (from_url->error() != ErrorProto::kNoError) {
    EXPECT_NE(from_url->error_detail().find("RPC status: 501"), std::string::npos) << from_url->error_detail();
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
