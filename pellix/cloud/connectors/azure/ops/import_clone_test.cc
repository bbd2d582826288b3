// VM import and cloned VMs: the conversion scripts under sh and shellcheck,
// the import factory, the conversion on the cloud REST fake, the data-disk
// detach body, and the cloned VM deployment and deletion.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/conversion_scripts.h"
#include "pellix/cloud/connectors/azure/ops/convert_vm_in_azure_op.h"
#include "pellix/cloud/connectors/azure/ops/create_cloned_vm_op.h"
#include "pellix/cloud/connectors/azure/ops/create_deployment_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_cloned_vm_op.h"
#include "pellix/cloud/connectors/azure/ops/detach_disk_from_vm_op.h"
#include "pellix/cloud/connectors/azure/ops/import_vm_op_factory.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"
#include "pellix/cloud/connectors/azure/ops/testing/cluster_script.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

// The tests put this text into the output of a script run that is to pass, and leave it out of one
// that is to fail.
constexpr char kDone[] = "Tarvex script completed successfully.";

// The exit status of a shell command line.
int Shell(const std::string& line) {
  // std::system returns a wait status, not the exit code, so it has to be unpacked. A shell that
  // did not exit normally gives -1, which no exit code from 0 to 255 can equal.
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Needs sh and shellcheck on the path. Without shellcheck the shell exits with 127 and the test
// fails; it is not skipped.
TEST(ConversionScriptsTest, ScriptsPassShAndShellcheck) {
  tarvex::testing::ScopedTempDir dir;
  ConversionScripts scripts;
  std::string why;
  // The list holds blanks around its entries, /usr twice and one empty entry. What remains is
  // /usr, /var/log and /opt, which the counts below rely on.
  ASSERT_TRUE(BuildConversionScripts(" /usr, /var/log ,/usr,, /opt", &scripts, &why)) << why;
  const std::vector<std::pair<std::string, const std::vector<std::string>*>> all = {
      {"setup", &scripts.setup}, {"mount", &scripts.mount}, {"install", &scripts.install},
      {"unmount", &scripts.unmount}};
  for (const auto& [name, lines] : all) {
    SCOPED_TRACE(name);
    const std::string path = dir.path() + "/" + name + ".sh";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the shell reads it.
    std::ofstream(path) << FramedScript(*lines, name == "setup");
    // With -n the shell parses the script without running it, so nothing is mounted on the machine
    // that runs the test.
    EXPECT_EQ(Shell("sh -n " + path), 0);
    EXPECT_EQ(Shell("shellcheck -S error -s sh " + path + " > " + path + ".out 2>&1"), 0);
    // No expansion outside double quotes: every guest-derived value stays one word.
    EXPECT_EQ(Shell("shellcheck -s sh -i SC2086 " + path + " > " + path + ".quotes 2>&1"), 0) << name;
  }
  // Each distinct custom mount point gets one mount and one unmount piece,
  // unmounted in reverse order.
  const std::string& mount = scripts.mount.back();
  const std::string& unmount = scripts.unmount.back();
  // Counts the places where word occurs; each search starts one character after the last hit. The
  // quotes in the words passed below keep a longer path from matching a shorter one.
  const auto count = [](const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(mount, "'mount /usr'"), 1);
  EXPECT_EQ(count(mount, "'mount /var/log'"), 1);
  EXPECT_EQ(count(unmount, "'umount /usr'"), 1);
  // /opt was given last and is unmounted before /usr, which was given first. The reverse order
  // matters when one mount point lies inside another.
  EXPECT_LT(unmount.find("'umount /opt'"), unmount.find("'umount /usr'"));
  // Each ": >" empties one list file, so names left by an earlier run cannot be taken for this
  // one's.
  EXPECT_EQ(scripts.install[1], ": > files.txt; : > versions.txt; : > dracut_run.txt");
  // rfind with position 0 can match only at the start, so this tests a prefix. The script opens
  // with a look at the support verdict before it mounts anything.
  EXPECT_EQ(scripts.mount[0].rfind("if [ \"$(cat /tmp/import_supported)\" = 'not_supported' ]", 0), 0u);
}

TEST(ConversionScriptsTest, MountPointsThatAreNotPlainPathsAreRefused) {
  // The values cover a blank, a command separator, a command substitution, a relative path, a ".."
  // part, backquotes and a pipe. In "/opt,`id`" the first entry is good, so one bad entry refuses
  // the whole list.
  for (const char* bad : {"/my dir", "/a;reboot", "/$(reboot)", "usr", "/a/../etc", "/opt,`id`", "/x|y"}) {
    ConversionScripts scripts;
    std::string why;
    EXPECT_FALSE(BuildConversionScripts(bad, &scripts, &why)) << bad;
    EXPECT_NE(why.find("is not an absolute path"), std::string::npos) << why;
  }
  ConversionScripts scripts;
  std::string why;
  EXPECT_TRUE(BuildConversionScripts("", &scripts, &why));
  EXPECT_EQ(scripts.mount.back().find("/bin/bash -c 'mount"), std::string::npos);
}

TEST(ConversionScriptsTest, GuestFileNamesReachTheirCommandsAsOneWord) {
  // The version and list steps of the repair script, run on list files of
  // names with blanks and shell characters.
  tarvex::testing::ScopedTempDir dir;
  ConversionScripts scripts;
  std::string why;
  ASSERT_TRUE(BuildConversionScripts("", &scripts, &why));
  // Two names that a shell would act on if they were expanded without quotes: one has a blank and
  // a command substitution, the other a semicolon.
  std::ofstream(dir.path() + "/files.txt") << "/boot/initramfs-5.1 $(touch pwned).img\n/boot/initramfs-4.2;x.img\n";
  const std::string script = dir.path() + "/steps.sh";
  // The steps name their list files without a directory, so the cd makes them work in the
  // temporary one. With "set -eu" a failing step or an unset variable fails the run that is
  // asserted next.
  std::ofstream(script) << "set -eu\ncd '" << dir.path() << "'\n" << scripts.install[3] << "\n" << scripts.install[4] << "\n";
  ASSERT_EQ(Shell("sh " + script), 0);
  std::ifstream versions(dir.path() + "/versions.txt");
  std::string first;
  std::string second;
  std::getline(versions, first);
  std::getline(versions, second);
  // The version is the file name without "/boot/initramfs-" in front and ".img" behind. The blank
  // and the "$(...)" come through unchanged.
  EXPECT_EQ(first, "5.1 $(touch pwned)");
  EXPECT_EQ(second, "4.2;x");
  // Had the substitution been run, touch would have left this file in the directory that the
  // script moved to.
  EXPECT_NE(Shell("test -e '" + dir.path() + "/pwned'"), 0);
  std::ifstream lines(dir.path() + "/dracut_run.txt");
  std::string line;
  std::getline(lines, line);
  // A tab separates the file from its version, because a blank can be part of either.
  EXPECT_EQ(line, "/boot/initramfs-5.1 $(touch pwned).img\t5.1 $(touch pwned)");
}

TEST(ImportVMOpFactoryTest, OnlyTheCloudEditionImportIsServed) {
  auto runner = std::make_shared<misc::testing::FakeRunner>();
  auto context = connectors::MakeVirtualTimeOpContext(runner, "azure_test");
  // The kind has to match exactly: capitals or a trailing blank are enough to be refused. A
  // refusal is a null pointer, given even though these params carry no context at all.
  for (const char* type : {"", "TarvexCloudEdition", "tarvexcloudedition ", "other"}) {
    AzureConnectorInterface::ImportVMParams p;
    p.import_kind = type;
    EXPECT_FALSE(ImportVMOpFactory::CreatePtr(std::move(p))) << type;
  }
  AzureConnectorInterface::ImportVMParams p;
  p.import_kind = "tarvexcloudedition";
  p.base_params.context = context;
  p.base_params.connector_context = std::make_shared<ConnectorContext>("", -1, 0, nullptr);
  p.base_params.progress_reporter = [](const std::string&) {};
  auto op = ImportVMOpFactory::CreatePtr(std::move(p));
  // The factory returns an interface pointer, so the cast is what shows which op was made.
  EXPECT_TRUE(std::dynamic_pointer_cast<ConvertVMInAzureOp>(op));
}

TEST(ImportVMOpFactoryDeathTest, ConversionWithoutAContextIsFatal) {
  auto runner = std::make_shared<misc::testing::FakeRunner>();
  auto context = connectors::MakeVirtualTimeOpContext(runner, "azure_test");
  // Leaves out one of the two contexts at a time, so each death below can come only from the
  // missing one.
  auto make = [&](bool with_op_context, bool with_connector_context) {
    AzureConnectorInterface::ImportVMParams p;
    p.import_kind = "tarvexcloudedition";
    if (with_op_context) p.base_params.context = context;
    if (with_connector_context) {
      p.base_params.connector_context = std::make_shared<ConnectorContext>("", -1, 0, nullptr);
    }
    p.base_params.progress_reporter = [](const std::string&) {};
    return ImportVMOpFactory::CreatePtr(std::move(p));
  };
  // The statement runs in a child process, which is expected to die with a message that matches
  // the pattern; the test process itself goes on.
  EXPECT_DEATH(make(false, true), "Check failed: context_");
  EXPECT_DEATH(make(true, false), "Check failed: .*connector_context");
}

TEST(DetachDiskTest, UpdateBodyDropsEveryDiskOfTheUri) {
  VMInfo vm;
  // Disks 0 and 2 name the same blob and disk 1 another one. Detaching by URI must therefore drop
  // two entries and keep "b" between them.
  ASSERT_TRUE(JsonUtil::JsonStringToProto(
      R"({"name":"conv","properties":{"storageProfile":{"osDisk":{"name":"os"},"dataDisks":[)"
      R"({"lun":0,"name":"a","vhd":{"uri":"https://x/d.vhd"},"createOption":"Attach"},)"
      R"({"lun":1,"name":"b","vhd":{"uri":"https://x/keep.vhd"},"managedDisk":{"id":"m"}},)"
      R"({"lun":2,"name":"c","vhd":{"uri":"https://x/d.vhd"}}]}}})",
      &vm, true));
  EXPECT_TRUE(DetachDiskFromVMOp::ListsBlob(vm, "https://x/d.vhd"));
  // The URI is compared with its case: D.vhd is not d.vhd. The "blob not listed" case of the op
  // test below relies on the same rule.
  EXPECT_FALSE(DetachDiskFromVMOp::ListsBlob(vm, "https://x/D.vhd"));
  Json::Value body;
  Json::Reader().parse(DetachDiskFromVMOp::UpdateBody(vm, "https://x/d.vhd").value(), body);
  const Json::Value& disks = body["properties"]["storageProfile"]["dataDisks"];
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0]["name"].asString(), "b");
  // A kept disk keeps its disk and gets the required create option; its lun
  // is a JSON number; what Azure sets itself is not sent back.
  EXPECT_EQ(disks[0]["createOption"].asString(), "Attach");
  EXPECT_EQ(disks[0]["managedDisk"]["id"].asString(), "m");
  EXPECT_TRUE(disks[0]["lun"].isInt()) << disks[0]["lun"];
  EXPECT_EQ(disks[0]["lun"].asInt(), 1);
  // The name identifies the VM in the URL of the request and is not part of the update body.
  EXPECT_FALSE(body.isMember("name"));
  const std::string only = DetachDiskFromVMOp::UpdateBody(vm, "https://x/keep.vhd").value();
  // Removing the last two entries leaves only disk "a", which the update then drops. The list must
  // still be sent, as an empty one, so that the body says no data disk is left.
  vm.mutable_properties()->mutable_storage_profile()->mutable_data_disks()->RemoveLast();
  vm.mutable_properties()->mutable_storage_profile()->mutable_data_disks()->RemoveLast();
  EXPECT_NE(DetachDiskFromVMOp::UpdateBody(vm, "https://x/d.vhd").value().find("\"dataDisks\":[]"), std::string::npos);
}

// The update is followed by reading the VM every minute until it settles.
class DetachDiskOpTest : public ArmOpTest {};

// Runs the detaching op against scripted answers. The first GET is the look at the VM before the
// update, and the later ones follow the update until the state settles.
TEST_F(DetachDiskOpTest, UpdateIsFollowedToItsEnd) {
  const std::string vm = "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Compute/virtualMachines/conv";
  const std::string listed =
      R"({"name":"conv","location":"westus","properties":{"provisioningState":"Succeeded","storageProfile":{)"
      R"("osDisk":{"createOption":"Attach","vhd":{"uri":"https://x/os.vhd"}},"dataDisks":[)"
      R"({"lun":0,"name":"a","createOption":"Attach","vhd":{"uri":"https://x/d.vhd"}}]}}})";
  // A VM answer that carries nothing but its name and a provisioning state, as read while the
  // update is being followed.
  const auto state = [](const char* s) {
    return CloudRestFake::Answer(200, std::string(R"({"name":"conv","properties":{"provisioningState":")") + s +
                                          R"("}})");
  };
  // puts is the number of updates sent and secs the time spent waiting. In "updating twice" the
  // reads after the PUT give Updating, Updating and Succeeded, so two waits of a minute make 120.
  // In "no state" the first read after the PUT ends the op, so no time passes.
  struct Case {
    std::string name;
    std::string blob;
    std::vector<Json::Value> gets;
    ErrorProto::Type want;
    std::string detail_prefix;
    int puts;
    int64_t secs;
  };
  const std::vector<Case> cases = {
      {"vm missing", "https://x/d.vhd", {CloudRestFake::Answer(404, "")}, ErrorProto::kNonExistent,
       "VM does not exist.", 0, 0},
      {"blob not listed", "https://x/D.vhd", {CloudRestFake::Answer(200, listed)}, ErrorProto::kNoError, "", 0, 0},
      {"updating twice", "https://x/d.vhd",
       {CloudRestFake::Answer(200, listed), state("Updating"), state("Updating"), state("Succeeded")},
       ErrorProto::kNoError, "", 1, 120},
      {"no state", "https://x/d.vhd", {CloudRestFake::Answer(200, listed), CloudRestFake::Answer(200, R"({"name":"conv"})")},
       ErrorProto::kCloudInternalError, "Updation of VM failed: ", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a fresh fake, so neither answers left over nor requests seen in the
    // case before can count here.
    ASSERT_TRUE(fake_->Reset());
    Json::Value gets(Json::arrayValue);
    for (const auto& g : c.gets) gets.append(g);
    ASSERT_TRUE(fake_->Script("GET", vm, gets));
    ASSERT_TRUE(fake_->Script("PUT", vm, CloudRestFake::Answer(200, listed)));
    DetachDiskFromVMOp::Params p;
    p.base.context = op_context_;
    p.base.connector_context = ctx_;
    p.base.progress_reporter = Base().progress_reporter;
    p.vm_resource_group_name = "rg";
    p.vm_name = "conv";
    p.blob_uri = c.blob;
    auto op = std::make_shared<DetachDiskFromVMOp>(std::move(p));
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail().rfind(c.detail_prefix, 0), 0u) << op->error_detail();
    int puts = 0;
    // Adds 1 for each request line that begins with "PUT "; the comparison yields a bool, which
    // counts as 0 or 1.
    for (const auto& s : Seen()) puts += s.rfind("PUT ", 0) == 0;
    EXPECT_EQ(puts, c.puts);
    EXPECT_EQ(NowSecs() - start, c.secs);
  }
}

// Sets the stage for a whole conversion: blob requests are turned to the fake's host,
// ScriptConversion lays out the answers, and NewConversion makes the op whose names match them.
// The two must be changed together, since the scripted paths contain the same VM, group and
// account names.
class ImportCloneTest : public ArmOpTest {
 public:
  void SetUp() override {
    ArmOpTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so it has to be tested here
    // before fake_ is used.
    if (IsSkipped()) return;
    FLAGS_pellix_azure_blob_endpoint = fake_->host();
  }
  void TearDown() override {
    FLAGS_pellix_azure_blob_endpoint = "";
    ArmOpTest::TearDown();
  }
  static constexpr const char* kVm = "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Compute/virtualMachines/conv";

  // A converter VM made anew, four Run Command runs with 'outputs', the
  // disk detached and the VM deleted.
  void ScriptConversion(const std::vector<std::string>& outputs) {
    // Must equal disk_vhd_uri in NewConversion: it is by this URI that the detaching finds the
    // data disk in the VM.
    const std::string disk = "https://" + fake_->host() + "/acct/imports/disk.vhd";
    const std::string os = "https://" + fake_->host() + "/acct/c/convOSDisk.vhd";
    // Answers to the reads of the VM, in the order they come: it does not exist yet, it has been
    // created, it lists the imported disk before the detaching, and it has settled after the
    // update. The last answer repeats and gives the deletion the OS disk and the interface to
    // remove.
    Json::Value gets(Json::arrayValue);
    gets.append(CloudRestFake::Answer(404, ""));
    gets.append(CloudRestFake::Answer(200, R"({"name":"conv","properties":{"provisioningState":"Succeeded"}})"));
    gets.append(CloudRestFake::Answer(200, R"({"name":"conv","location":"westus","properties":{"storageProfile":)"
                                           R"({"osDisk":{"createOption":"Attach","vhd":{"uri":")" +
                                               os + R"("}},"dataDisks":[{"lun":0,"name":"convDataDisk",)"
                                                    R"("createOption":"Attach","vhd":{"uri":")" +
                                               disk + R"("}}]}}})"));
    gets.append(CloudRestFake::Answer(200, R"({"name":"conv","properties":{"provisioningState":"Succeeded"}})"));
    gets.append(Repeat(CloudRestFake::Answer(
        200, R"({"properties":{"vmId":"v1","storageProfile":{"osDisk":{"vhd":{"uri":")" + os +
                 R"("}}},"networkProfile":{"networkInterfaces":[{"id":"/s/networkInterfaces/convVMNic"}]}}})")));
    fake_->Script("GET", kVm, gets);
    // The first PUT creates the converter VM; the second is the update that detaches the disk.
    Json::Value puts(Json::arrayValue);
    puts.append(CloudRestFake::Answer(201, ""));
    puts.append(CloudRestFake::Answer(200, "{}"));
    fake_->Script("PUT", kVm, puts);
    const std::string nic = "/subscriptions/sub-1/resourceGroups/nrg/providers/Microsoft.Network/networkInterfaces/convVMNic";
    // The interface is not there at first, so it is created too, and its id comes from the answer
    // to the PUT.
    fake_->Script("GET", nic, CloudRestFake::Answer(404, ""));
    fake_->Script("PUT", nic, CloudRestFake::Answer(201, R"({"id":"nic-id"})"));
    // A script is accepted with 202 and a Location, and its output is read there. The same
    // Location serves all the runs.
    fake_->Script("POST", "/subscriptions/sub-1/resourcegroups/rg/providers/Microsoft.Compute/virtualMachines/conv/runcommand",
                  Repeat(CloudRestFake::Answer(202, "", Headers("Location", Url("/rc")))));
    // One answer for each output, used up in order: the first belongs to the setup script, the
    // next to the script that is run after it. A script that is skipped does not use up an output,
    // so the list must follow the scripts that really run.
    Json::Value runs(Json::arrayValue);
    for (const auto& out : outputs) {
      Json::Value entry;
      entry["code"] = "ComponentStatus/StdOut/succeeded";
      entry["message"] = out;
      Json::Value body;
      body["value"].append(entry);
      runs.append(CloudRestFake::Answer(200, Json::writeString(Json::StreamWriterBuilder(), body)));
    }
    fake_->Script("GET", "/rc", runs);
    fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/rg/providers/microsoft.compute/virtualmachines/conv",
                  CloudRestFake::Answer(204, ""));
    fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/nrg/providers/Microsoft.Network/networkInterfaces/convVMNic",
                  CloudRestFake::Answer(200, ""));
    // The account keys are for the request to the blob service that follows, which does not go
    // through Resource Manager.
    fake_->Script("POST", "/subscriptions/sub-1/resourceGroups/srg/providers/Microsoft.Storage/storageAccounts/acct/listKeys",
                  Repeat(CloudRestFake::Answer(200, testing::kStorageKeys)));
    fake_->Script("DELETE", "/acct/c/convOSDisk.vhd", CloudRestFake::Answer(202, ""));
  }
  // Goes through the factory, as a caller would, so the tests see the op only through its
  // interface type.
  std::shared_ptr<ConvertVMToAzureInterfaceOp> NewConversion() {
    AzureConnectorInterface::ImportVMParams p;
    p.base_params = Base();
    p.import_kind = "tarvexcloudedition";
    p.resource_group_name = "rg";
    p.network_resource_group_name = "nrg";
    p.vnet_name = "vnet";
    p.subnet_name = "sn";
    p.disk_vhd_uri = "https://" + fake_->host() + "/acct/imports/disk.vhd";
    p.location = "westus";
    p.storage_resource_group_name = "srg";
    p.storage_account_name = "acct";
    p.storage_container_name = "c";
    p.disk_size_gb = 32;
    p.converter_vm_name = "conv";
    return ImportVMOpFactory::CreatePtr(std::move(p));
  }
  // The scripts sent so far, in order, each as the JSON array of lines found in the body of its
  // runcommand request. Other POST requests, such as listKeys, are passed over.
  std::vector<Json::Value> Scripts() {
    std::vector<Json::Value> out;
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() != "POST" || r["path"].asString().find("/runcommand") == std::string::npos) continue;
      Json::Value body;
      Json::Reader().parse(r["body"].asString(), body);
      out.push_back(body["script"]);
    }
    return out;
  }
  // Keeps the progress texts that appear in wanted, in the order they were reported and with
  // repeats. Comparing the outcome with wanted therefore checks the order and also that each step
  // was reported exactly once.
  std::vector<std::string> Own(const std::vector<std::string>& wanted) {
    std::vector<std::string> out;
    for (const auto& text : progress_) {
      if (std::find(wanted.begin(), wanted.end(), text) != wanted.end()) out.push_back(text);
    }
    return out;
  }

  // Puts back the flags that a test changed when the fixture is destroyed, so a test may set flags
  // without undoing it.
  gflags::FlagSaver saver_;
};

TEST_F(ImportCloneTest, ConversionRunsFourScriptsDetachesAndDeletes) {
  // The setup script answers its verdict on the guest in a line before the closing text; the other
  // three only have to finish.
  ScriptConversion({std::string("supported\n") + kDone, kDone, kDone, kDone});
  auto op = NewConversion();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const auto scripts = Scripts();
  ASSERT_EQ(scripts.size(), 4u);
  // The setup script runs on after a command that fails and stops only at unset variables. The
  // other three stop at the first command that fails.
  EXPECT_EQ(scripts[0][1].asString(), "set -u");
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(scripts[i][1].asString(), "set -e");
  const std::vector<std::string> steps = {"Creating Converter VM: conv", "Setting up initial mount point.",
                                          "Mounting filesystems on the mount point",
                                          "Running Dracut commands and network modification scripts",
                                          "Unmounting filesystems from the mount point.",
                                          "Detaching disk from the Temp VM.", "Deleting the Converter VM: conv"};
  EXPECT_EQ(Own(steps), steps);
  // The update sent the VM without its imported disk.
  Json::Value update;
  int puts = 0;
  for (const auto& r : fake_->Requests()) {
    // The increment stands last, so only PUT requests for this VM are counted. The path is
    // compared by its beginning, and the second match is the update; the first created the VM.
    if (r["method"].asString() == "PUT" && r["path"].asString().rfind(kVm, 0) == 0 && ++puts == 2) {
      Json::Reader().parse(r["body"].asString(), update);
    }
  }
  EXPECT_EQ(update["properties"]["storageProfile"]["dataDisks"].size(), 0u);
  // The OS disk blob comes last: Azure holds a lease on a blob while a VM uses it as a disk, so
  // the VM has to be gone first.
  EXPECT_EQ(Seen().back(), "DELETE /acct/c/convOSDisk.vhd");
}

TEST_F(ImportCloneTest, UnsupportedGuestIsReportedAfterTheCleanUp) {
  // One output is enough, because the verdict of the setup script ends the scripts; the count of 1
  // below confirms it. The script itself passed, so the error comes from the verdict alone.
  ScriptConversion({std::string("not_supported\n") + kDone});
  auto op = NewConversion();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
  EXPECT_EQ(op->error_detail(), "Guest VM is not supported for Inline VM Conversion.");
  EXPECT_EQ(Scripts().size(), 1u);
  // The converter VM is deleted even though the conversion was refused, and the deletion does not
  // replace the error.
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Deleting the Converter VM: conv"), progress_.end());
}

TEST_F(ImportCloneTest, KeepFlagLeavesTheConverterAfterAFailure) {
  FLAGS_morvane_azure_skip_converter_vm_deletion = true;
  // Keeps the failed mounting from being run again, so the third output goes to the unmounting.
  FLAGS_pellix_azure_run_command_op_max_retries = 1;
  // The setup verdict "fine" lets the conversion go on as "supported" does. The second output
  // lacks the closing text, so the mounting counts as failed, and the repair script is skipped.
  ScriptConversion({std::string("fine\n") + kDone, "mount: an error occurred", kDone});
  auto op = NewConversion();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kCloudInternalError);
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Skipping deletion of converter VM: conv"), progress_.end());
  // The flag keeps everything that belongs to the converter: neither the VM nor its interface nor
  // its OS disk blob is deleted.
  for (const auto& s : Seen()) EXPECT_EQ(s.rfind("DELETE", 0), std::string::npos) << s;
  // The unmounting still ran after the failed mounting.
  EXPECT_EQ(Scripts().size(), 3u);
}

// The first failure is the result: a failed unmounting after a failed
// repair does not replace it, and the clean-up still runs to the end.
TEST_F(ImportCloneTest, FirstFailureIsTheResult) {
  FLAGS_pellix_azure_run_command_op_max_retries = 1;
  // The repair, third, and the unmounting, fourth, both fail, with texts that tell them apart in
  // the error detail.
  ScriptConversion({std::string("fine\n") + kDone, kDone, "dracut: no initramfs", "umount: target is busy"});
  auto op = NewConversion();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_NE(op->error(), ErrorProto::kNoError);
  EXPECT_NE(op->error_detail().find("dracut: no initramfs"), std::string::npos) << op->error_detail();
  EXPECT_EQ(op->error_detail().find("umount"), std::string::npos) << op->error_detail();
  // All four scripts ran, so the unmounting was tried although the repair had failed.
  EXPECT_EQ(Scripts().size(), 4u);
  const std::vector<std::string> cleanup = {"Detaching disk from the Temp VM.", "Deleting the Converter VM: conv"};
  EXPECT_EQ(Own(cleanup), cleanup);
}

TEST_F(ImportCloneTest, RefusedMountPointsCreateNothing) {
  // The first mount point is good and the second is not. The list is checked before the first
  // request, so a refusal leaves nothing in the cloud to clean up.
  FLAGS_morvane_cloud_converter_vm_custom_mount_points = "/usr,/x $(reboot)";
  auto op = NewConversion();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
  EXPECT_TRUE(Seen().empty());
}

// Adds to the import fixture what a cloned VM needs: a base set of parameters and a directory for
// template files. It also takes over the saved flags, which the tests here change freely.
class CloneTest : public ImportCloneTest {
 public:
  // The base case: disks given by URL, two data disks and a stated maximum of 4. A test changes
  // only the fields it is about. result is an object shared with the op, which fills it in, so a
  // test must copy the pointer before it moves the params away.
  AzureConnectorInterface::CreateClonedVMParams Clone() {
    AzureConnectorInterface::CreateClonedVMParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.os_disk_vhd_uri = "https://a/os.vhd";
    p.vnet_name = "vnet";
    p.subnet_name = "sn";
    p.os_type = "Linux";
    p.vm_name = "vm1";
    p.vm_size = "Standard_DS2";
    p.list_data_disk_url = {"a", "b"};
    p.result = std::make_shared<AzureConnectorInterface::ListEntityResult>();
    p.max_no_of_data_disks_supported = 4;
    p.has_max_no_of_data_disks_supported = true;
    return p;
  }
  // The deployment bears the name of the VM, so this path ends in vm1, like vm_name in Clone().
  static constexpr const char* kDep =
      "/subscriptions/sub-1/resourcegroups/rg/providers/microsoft.resources/deployments/vm1";
  tarvex::testing::ScopedTempDir dir_;
};

TEST_F(CloneTest, TemplateChoiceAndParameters) {
  // Each flag is set to a label instead of a real path, so the choice can be compared directly; no
  // file is opened for it.
  FLAGS_pellix_cloud_azure_clone_vm_full_template_path = "full";
  FLAGS_pellix_cloud_azure_clone_vm_full_template_path_old = "full-old";
  FLAGS_pellix_cloud_azure_clone_vm_full_template_path2 = "net";
  FLAGS_pellix_cloud_azure_clone_vm_full_template_path2_old = "net-old";
  FLAGS_pellix_cloud_azure_clone_vm_managed_disk_template_path = "managed";
  FLAGS_pellix_cloud_azure_clone_vm_managed_disk_template_path_old = "managed-old";
  struct Case {
    bool managed;
    bool own_network;
    bool has_max;
    std::string want;
  };
  // Managed disks win over the network choice. Without them an own network selects the "net"
  // template, otherwise it is "full". A missing maximum selects the "-old" variant of whichever
  // was chosen.
  for (const Case& c : std::vector<Case>{{true, true, true, "managed"},
                                         {true, false, false, "managed-old"},
                                         {false, true, true, "net"},
                                         {false, true, false, "net-old"},
                                         {false, false, true, "full"},
                                         {false, false, false, "full-old"}}) {
    EXPECT_EQ(CreateClonedVMOp::ChooseCloneTemplatePath(c.managed, c.own_network, c.has_max), c.want);
  }
  Json::Value body;
  // The body is built without starting the op, so neither the fake nor a template file takes part.
  Json::Reader().parse(std::make_shared<CreateClonedVMOp>(Clone())->RequestJson(), body);
  const Json::Value& p = body["properties"]["parameters"];
  // The list is filled up with "xxx" to the maximum of 4, while numDataDiskUrl keeps the real
  // count of 2.
  EXPECT_EQ(p["listDataDiskUrl"]["value"].asString(), "a,b,xxx,xxx");
  EXPECT_EQ(p["numDataDiskUrl"]["value"].asString(), "2");
  EXPECT_EQ(p["maxNumberOfDataDisksSupported"]["value"].asString(), "4");
  EXPECT_FALSE(p.isMember("createManagedDisk"));

  auto managed = Clone();
  managed.use_managed_disks = true;
  // The maximum is set but marked as not given. The lists are still brought to a length of 2, yet
  // the maximum itself is not sent, as the checks below show.
  managed.max_no_of_data_disks_supported = 2;
  managed.has_max_no_of_data_disks_supported = false;
  managed.list_data_disk_url.clear();
  managed.list_managed_data_disk_name = {"d0"};
  managed.list_managed_data_disk_sku = {"Premium_LRS", "Standard_LRS", "Standard_LRS"};
  managed.network_resource_group = "nrg";
  Json::Reader().parse(std::make_shared<CreateClonedVMOp>(std::move(managed))->RequestJson(), body);
  const Json::Value& m = body["properties"]["parameters"];
  // One name is given for two places, so the second is made from the VM name and an "x".
  EXPECT_EQ(m["listManagedDataDiskName"]["value"].asString(), "d0,vm1x");
  // Three SKUs are given for two places, so the third is cut off.
  EXPECT_EQ(m["listManagedDataDiskSKU"]["value"].asString(), "Premium_LRS,Standard_LRS");
  // Counts the managed disk names here, not the URLs, which are empty and only padded.
  EXPECT_EQ(m["numDataDiskUrl"]["value"].asString(), "1");
  EXPECT_EQ(m["listDataDiskUrl"]["value"].asString(), "xxx,xxx");
  EXPECT_EQ(m["createManagedDisk"]["value"].asString(), "no");
  EXPECT_FALSE(m.isMember("osDiskSKU"));
  EXPECT_FALSE(m.isMember("maxNumberOfDataDisksSupported"));
  EXPECT_EQ(m["networkResourceGroup"]["value"].asString(), "nrg");

  auto too_many = Clone();
  // The maximum of 4 from Clone() still stands, so three disks are refused because of the VM size
  // and not because of that number.
  too_many.vm_size = "Standard_A1";
  too_many.list_data_disk_url = {"a", "b", "c"};
  auto refused = std::make_shared<CreateClonedVMOp>(std::move(too_many));
  EXPECT_FALSE(refused->ValidateRequest());
  EXPECT_EQ(refused->error_detail(), "VM type: Standard_A1 does not support 3 data disks.");
}

TEST_F(CloneTest, DeploysPollsAndReadsTheVmBack) {
  const std::string path = dir_.path() + "/clone.json";
  std::ofstream(path) << R"({"resources":["vm"]})";
  FLAGS_pellix_cloud_azure_clone_vm_full_template_path = path;
  // The header has to be there for the deployment to count as accepted, but the status is read at
  // the deployment's own path, which is the one scripted below.
  fake_->Script("PUT", kDep, CloudRestFake::Answer(201, "{}", Headers("azure-asyncoperation", Url("/a"))));
  Json::Value polls(Json::arrayValue);
  polls.append(CloudRestFake::Answer(200, R"({"properties":{"provisioningState":"Running"}})"));
  polls.append(CloudRestFake::Answer(200, R"({"properties":{"provisioningState":"Succeeded"}})"));
  fake_->Script("GET", kDep, polls);
  // Read once the deployment has succeeded; the name and id in the result come from this answer.
  fake_->Script("GET", "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Compute/virtualMachines/vm1",
                CloudRestFake::Answer(200, R"({"name":"vm1","id":"/vm/1","location":"westus"})"));
  auto params = Clone();
  // Taken before params is moved into the op, so the test can still see what the op writes.
  auto result = params.result;
  auto op = std::make_shared<CreateClonedVMOp>(std::move(params));
  const int64_t start = NowSecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  // Two status reads, Running and then Succeeded, account for the 120 seconds.
  EXPECT_EQ(NowSecs() - start, 120);
  EXPECT_EQ(result->name, "vm1");
  EXPECT_EQ(result->id, "/vm/1");
  std::string raw;
  for (const auto& r : fake_->Requests()) {
    if (r["method"].asString() == "PUT") raw = r["body"].asString();
  }
  // The text of the template file stands in the body as a JSON object, not as a quoted string, and
  // the kInlinedTemplate text is no longer there.
  EXPECT_NE(raw.find(R"("template":{"resources":["vm"]})"), std::string::npos) << raw;
  EXPECT_EQ(raw.find(kInlinedTemplate), std::string::npos);
}

TEST_F(CloneTest, PollingStopsAtTheLimit) {
  const std::string path = dir_.path() + "/clone.json";
  std::ofstream(path) << "{}";
  FLAGS_pellix_cloud_azure_clone_vm_full_template_path = path;
  FLAGS_pellix_cloud_azure_max_status_check_requests = 2;
  // A conflict does not end the op: it goes on to poll the deployment of that name, as it does
  // after an accepted PUT.
  fake_->Script("PUT", kDep, CloudRestFake::Answer(409, R"({"error":{"code":"Conflict"}})"));
  fake_->Script("GET", kDep, Repeat(CloudRestFake::Answer(200, R"({"properties":{"provisioningState":"Running"}})")));
  auto op = std::make_shared<CreateClonedVMOp>(Clone());
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kCloudInternalError);
  // With a limit of 2 the third status read is the one that gives up, hence "3 times". Together
  // with the PUT that makes the 4 requests counted next.
  EXPECT_EQ(op->error_detail(), "VM creation stuck, checked status 3 times");
  EXPECT_EQ(Seen().size(), 4u);

  // A missing template file sends nothing.
  ASSERT_TRUE(fake_->Reset());
  FLAGS_pellix_cloud_azure_clone_vm_full_template_path = dir_.path() + "/none.json";
  auto missing = std::make_shared<CreateClonedVMOp>(Clone());
  ASSERT_TRUE(RunToEnd(missing));
  EXPECT_EQ(missing->error(), ErrorProto::kInvalidRequest);
  EXPECT_TRUE(Seen().empty());
}

// A clone deployment that Azure canceled ends at the first status that says
// so, with its reason; it is not polled on.
TEST_F(CloneTest, CanceledDeploymentEndsAtOnce) {
  const std::string path = dir_.path() + "/clone.json";
  std::ofstream(path) << "{}";
  FLAGS_pellix_cloud_azure_clone_vm_full_template_path = path;
  fake_->Script("PUT", kDep, CloudRestFake::Answer(201, "{}", Headers("azure-asyncoperation", Url("/a"))));
  // The answer repeats, so an op that polled on would find more of them; only the count of
  // requests at the end shows that it stopped.
  fake_->Script("GET", kDep,
                Repeat(CloudRestFake::Answer(200, R"({"properties":{"provisioningState":"Canceled",)"
                                                  R"("error":{"code":"DeploymentCanceled","message":"stopped"}}})")));
  auto op = std::make_shared<CreateClonedVMOp>(Clone());
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kCloudInternalError);
  EXPECT_EQ(op->error_detail().rfind("Create VM canceled: ", 0), 0u) << op->error_detail();
  EXPECT_NE(op->error_detail().find("stopped"), std::string::npos) << op->error_detail();
  // The PUT and one status read.
  EXPECT_EQ(Seen().size(), 2u);
}

// How a deployment ends when Azure refuses it, gives no status URL, reports
// it failed or fails a status read.
TEST_F(CloneTest, DeploymentEndings) {
  gflags::FlagSaver saver;
  const std::string path = dir_.path() + "/clone.json";
  std::ofstream(path) << "{}";
  FLAGS_pellix_cloud_azure_clone_vm_full_template_path = path;
  const Json::Value accepted = CloudRestFake::Answer(201, "{}", Headers("azure-asyncoperation", Url("/a")));
  // requests counts the PUT and the status reads together, so 1 means that the status was never
  // read. Both refusals with 400 end in the same error type and differ only in the detail: a
  // used-up quota shows Azure's own message, another code the general text. A status read that
  // fails gives its own error to the op.
  struct Case {
    std::string name;
    Json::Value put;
    std::vector<Json::Value> polls;
    ErrorProto::Type want;
    std::string detail_prefix;
    size_t requests;
  } cases[] = {
      {"quota refusal names Azure's message",
       CloudRestFake::Answer(400, R"({"error":{"code":"DeploymentQuotaExceeded","message":"quota of 800 used"}})"),
       {}, ErrorProto::kPermissionDenied, "quota of 800 used", 1},
      {"other refusal keeps the classification",
       CloudRestFake::Answer(400, R"({"error":{"code":"InvalidTemplate","message":"bad"}})"), {},
       ErrorProto::kPermissionDenied, "Unable to complete the task", 1},
      {"accepted without a status URL", CloudRestFake::Answer(201, "{}"), {}, ErrorProto::kCloudInternalError,
       "Unable to find Azure-Asyncoperation in the response.", 1},
      {"failed deployment",
       accepted,
       {CloudRestFake::Answer(200, R"({"properties":{"provisioningState":"Failed",)"
                                   R"("error":{"code":"Conflict","message":"disk in use"}}})")},
       ErrorProto::kCloudInternalError, "Create VM failed: ", 2},
      {"status read fails", accepted, {CloudRestFake::Answer(404, "")}, ErrorProto::kNonExistent, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    fake_->Script("PUT", kDep, c.put);
    // Only cases that get as far as polling have status answers.
    if (!c.polls.empty()) {
      Json::Value polls(Json::arrayValue);
      for (const auto& a : c.polls) polls.append(a);
      fake_->Script("GET", kDep, polls);
    }
    auto params = Clone();
    auto result = params.result;
    auto op = std::make_shared<CreateClonedVMOp>(std::move(params));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail().rfind(c.detail_prefix, 0), 0u) << op->error_detail();
    EXPECT_EQ(Seen().size(), c.requests);
    // None of these endings fills in the caller's result.
    EXPECT_EQ(result->name, "");
  }
}

TEST_F(CloneTest, DeletionRunsComputeThenTheInterface) {
  fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/rg/providers/microsoft.compute/virtualmachines/vm1",
                CloudRestFake::Answer(200, ""));
  fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/rg/providers/Microsoft.Network/networkInterfaces/vm1VMNic",
                CloudRestFake::Answer(200, ""));
  AzureConnectorInterface::DeleteClonedVMParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.vm_name = "vm1";
  // Despite its name, this decides whether the network interface is deleted after the VM; the next
  // test turns it off and sees a single request.
  p.delete_private_ip = true;
  auto op = std::make_shared<DeleteClonedVMOp>(std::move(p));
  // Without a name given, the interface is taken to be the VM name followed by "VMNic". The second
  // half of the test shows that a given name is used instead.
  EXPECT_EQ(op->nic_name(), "vm1VMNic");
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const auto seen = Seen();
  ASSERT_EQ(seen.size(), 2u);
  // The order is fixed: Azure does not delete an interface that is still attached to a VM, so the
  // VM has to go first.
  EXPECT_EQ(seen[0].rfind("DELETE /subscriptions/sub-1/resourcegroups/rg/providers/microsoft.compute/", 0), 0u);
  EXPECT_EQ(seen[1].rfind("DELETE /subscriptions/sub-1/resourcegroups/rg/providers/Microsoft.Network/", 0), 0u);

  // A VM that is gone stops the deletion before the interface.
  ASSERT_TRUE(fake_->Reset());
  fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/rg/providers/microsoft.compute/virtualmachines/vm1",
                CloudRestFake::Answer(404, ""));
  AzureConnectorInterface::DeleteClonedVMParams q;
  q.base_params = Base();
  q.resource_group_name = "rg";
  q.vm_name = "vm1";
  q.nic_name = "given";
  q.delete_private_ip = true;
  auto gone = std::make_shared<DeleteClonedVMOp>(std::move(q));
  EXPECT_EQ(gone->nic_name(), "given");
  ASSERT_TRUE(RunToEnd(gone));
  EXPECT_EQ(gone->error(), ErrorProto::kNonExistent);
  // Only the request for the VM was sent, so the interface "given" was left alone.
  EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(CloneTest, DeletionWithoutTheInterfaceStopsAfterTheVM) {
  fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/rg/providers/microsoft.compute/virtualmachines/vm1",
                CloudRestFake::Answer(200, ""));
  AzureConnectorInterface::DeleteClonedVMParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.vm_name = "vm1";
  p.delete_private_ip = false;
  auto op = std::make_shared<DeleteClonedVMOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(Seen().size(), 1u);
  ASSERT_FALSE(progress_.empty());
  // The deletion is announced first, so the step shows in the progress before its outcome.
  EXPECT_EQ(progress_.front(), "Deleting the VM: vm1");
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
