// The client-subnet whitelist commands of quelby_cli against the stand-in's
// whitelist document: listing, adding at the end, removing by canonical
// address, and the hidden twins that run the same executors.
#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::SameText;

constexpr char kPath[] = "/quelbyservices/api/v1/public/externalClientSubnets";

// Gives each test its own starting document of two subnets, and puts "cluster" in front of the
// words of a command.
class ClusterWhitelistTest : public cli_runner::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // The two records differ on purpose of coverage: the IPv6 one has access settings and a
    // description, the IPv4 one only an address and mask bits. A fatal failure in SetUp keeps the
    // test body from running without the document.
    ASSERT_TRUE(server().Resource(
        kPath, R"({"clientSubnets":[{"ip":"fd00:1::5","netmaskBits":64,"nfsRootSquash":true,"nfsAccess":"kReadWrite",)"
               R"("smbAccess":"kDisabled","description":"lab six"},{"ip":"10.1.0.0","netmaskBits":16}]})"));
  }
  // The words are taken by value, so inserting the first one leaves the caller's list unchanged.
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "cluster");
    return Cli(words, flags);
  }
};

TEST_F(ClusterWhitelistTest, ListPrintsEachSubnet) {
  const std::string want =
      "CLIENT SUBNET IP              : fd00:1::5\n"
      "CLIENT SUBNET MASK BITS       : 64\n"
      "CLIENT SUBNET MASK            : 64\n"
      "CLIENT NFS ROOT SQUASH        : true\n"
      "CLIENT NFS PERMISSION         : ReadWrite\n"
      "CLIENT SMB PERMISSION         : Disabled\n"
      "DESCRIPTION                   : lab six\n"
      "\n"
      "CLIENT SUBNET IP              : 10.1.0.0\n"
      "CLIENT SUBNET MASK BITS       : 16\n"
      "CLIENT SUBNET MASK            : 255.255.0.0\n"
      "\n";
  // The three names must give the same text, so one expected output serves them.
  for (const char* op : {"get-subnet-whitelist", "ls-sn-wl", "get-nfs-whitelist"}) {
    CliRun r = Run({op});
    EXPECT_EQ(r.code, 0) << op << r.out;
    EXPECT_TRUE(SameText(r.out, want)) << op;
  }
  // Three runs and three requests: a listing costs a single read.
  EXPECT_EQ(ApiRequests().size(), 3u);
}

// Add then remove, by both names of each operation: the whole record goes
// back each time; the IPv6 address written with leading zeros matches the
// stored canonical one.
TEST_F(ClusterWhitelistTest, AddAndRemoveSequence) {
  CliRun add = Run({"add-subnet-to-whitelist", "subnet-ip=10.2.0.0", "subnet-mask-bits=16",
                    "subnet-nfs-permission=ReadOnly", "subnet-nfs-root-squash=false"});
  EXPECT_EQ(add.code, 0) << add.out;
  // The stored records go back with the new one at the end. Members absent from a record stay
  // absent, while the given nfsRootSquash=false is sent. The text comparison also fixes the order
  // of the members.
  EXPECT_EQ(LastBody("PUT", kPath),
            R"({"clientSubnets":[{"ip":"fd00:1::5","netmaskBits":64,"description":"lab six","nfsRootSquash":true,)"
            R"("nfsAccess":"kReadWrite","smbAccess":"kDisabled"},{"ip":"10.1.0.0","netmaskBits":16},)"
            R"({"ip":"10.2.0.0","netmaskBits":16,"nfsRootSquash":false,"nfsAccess":"kReadOnly"}]})");
  // Searched for instead of compared whole, because the output holds the older subnets too.
  EXPECT_NE(add.out.find("CLIENT SUBNET IP              : 10.2.0.0\n"
                         "CLIENT SUBNET MASK BITS       : 16\n"
                         "CLIENT SUBNET MASK            : 255.255.0.0\n"
                         "CLIENT NFS ROOT SQUASH        : false\n"
                         "CLIENT NFS PERMISSION         : ReadOnly\n\n"),
            std::string::npos)
      << add.out;

  // The same subnet again: appended, not merged.
  CliRun again = Run({"add-to-nfs-whitelist", "subnet-ip=10.2.0.0", "subnet-mask-ip4=255.255.0.0"}, {"-output=json"});
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_EQ(cli_runner::JsonOf(again.out)["clientSubnets"].size(), 4u) << again.out;

  // The long form is reduced to fd00:1::5 before the search; compared as typed, it would match no
  // record.
  CliRun six = Run({"remove-subnet-from-whitelist", "subnet-ip=fd00:0001:0000:0000:0000:0000:0000:0005"});
  EXPECT_EQ(six.code, 0) << six.out;
  EXPECT_EQ(six.out.find("fd00:1::5"), std::string::npos) << six.out;

  // Both entries of 10.2.0.0 go at once.
  CliRun both = Run({"remove-from-nfs-whitelist", "subnet-ip=10.2.0.0"}, {"-output=json"});
  EXPECT_EQ(both.code, 0) << both.out;
  EXPECT_EQ(server().ResourceJson(kPath), R"({"clientSubnets":[{"ip":"10.1.0.0","netmaskBits":16}]})");
  EXPECT_EQ(both.out, R"({"clientSubnets":[{"ip":"10.1.0.0","netmaskBits":16}]})"
                      "\n");
  // Four commands, each reading the document once and writing it back once.
  EXPECT_EQ(Count("GET", kPath), 4);
  EXPECT_EQ(Count("PUT", kPath), 4);
}

// A permission that names no level would add the subnet with the service's
// default access: refused before anything is asked of the service.
TEST_F(ClusterWhitelistTest, AddingAnUnknownPermissionSendsNothing) {
  // The rows try a wrong case, the k-prefixed form used in the document, and a word that is no
  // level at all, over three different parameters.
  struct Case {
    std::string param, out;
  } cases[] = {
      {"subnet-nfs-permission=readonly",
       "Error: Invalid subnet-nfs-permission \"readonly\": it must be Disabled, ReadOnly or ReadWrite.\n"},
      {"subnet-smb-permission=kReadOnly",
       "Error: Invalid subnet-smb-permission \"kReadOnly\": it must be Disabled, ReadOnly or ReadWrite.\n"},
      {"subnet-s3-permission=nonsense",
       "Error: Invalid subnet-s3-permission \"nonsense\": it must be Disabled, ReadOnly or ReadWrite.\n"},
  };
  for (auto& c : cases) {
    CliRun r = Run({"add-subnet-to-whitelist", "subnet-ip=10.2.0.0", "subnet-mask-bits=16", c.param});
    EXPECT_EQ(r.code, 1) << c.param;
    EXPECT_EQ(r.out, c.out);
  }
  // Not even the read of the document takes place.
  EXPECT_TRUE(ApiRequests().empty());
}

TEST_F(ClusterWhitelistTest, RemovingAnUnknownSubnetSendsNothing) {
  // An address that can be parsed is reported in canonical form, so FD00:1:0::6 comes back as
  // fd00:1::6. Text that is no address is repeated as it was typed.
  struct Case {
    std::string ip, out;
  } cases[] = {
      {"10.9.0.0", "Error: SubnetIP: 10.9.0.0 does not exist.\n"},
      {"FD00:1:0::6", "Error: SubnetIP: fd00:1::6 does not exist.\n"},
      {"not-an-ip", "Error: SubnetIP: not-an-ip does not exist.\n"},
  };
  for (auto& c : cases) {
    CliRun r = Run({"remove-subnet-from-whitelist", "subnet-ip=" + c.ip});
    EXPECT_EQ(r.code, 1) << c.ip;
    EXPECT_EQ(r.out, c.out);
  }
  // Only writes are ruled out: the document may be read to find that the subnet is not in it.
  EXPECT_EQ(Count("PUT", kPath), 0);
}

// The record holds the mask bits in 32 bits: a wider number is refused, not
// cut to another mask (4294967312 would be a /16).
TEST_F(ClusterWhitelistTest, MaskBitsBeyond32BitsAreRefused) {
  for (const char* op : {"add-subnet-to-whitelist", "add-to-nfs-whitelist"}) {
    CliRun r = Run({op, "subnet-ip=10.2.0.0", "subnet-mask-bits=4294967312"});
    EXPECT_EQ(r.code, 1) << op;
    // Compares the first line only, since more output may follow it. Without a line break, find
    // returns npos and substr takes the whole text.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "Error: Invalid value: 4294967312 specified for param: subnet-mask-bits. Details: Failed to parse to "
              "the required type..");
  }
  EXPECT_EQ(ApiRequests().size(), 0u);
}

TEST_F(ClusterWhitelistTest, ServiceFailuresArePrinted) {
  // A single scripted failure, which the add uses up when it reads the document.
  server().Script("GET", kPath, {fake_mgmt::Reply::Error(500, "whitelist unavailable")});
  CliRun r = Run({"add-subnet-to-whitelist", "subnet-ip=10.2.0.0", "subnet-mask-bits=16"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Error: whitelist unavailable\n");
  // Now the read succeeds again and the write is the step that fails.
  server().Script("PUT", kPath, {fake_mgmt::Reply::Error(400, "bad subnet")});
  CliRun put = Run({"remove-subnet-from-whitelist", "subnet-ip=10.1.0.0"}, {"-output=json"});
  EXPECT_EQ(put.code, 1);
  // With JSON output the failure is an object too, under the key "Error", and still goes to
  // standard output.
  EXPECT_EQ(put.out, "{\"Error\":\"bad subnet\"}\n");
  // The add stopped at its failed read without writing, and the refused write of the removal was
  // not tried again.
  EXPECT_EQ(Count("PUT", kPath), 1);
}

}  // namespace
