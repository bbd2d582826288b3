// The node configuration access and the "/portz" page, read with curl from
// a server on loopback.
#include "configs/node_config.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/thread/event_driver.h"
#include "testing/base/descriptor_exhaustion.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/misc/process_util.h"

namespace tarvex::configs {
namespace {

// Fetches 'url' and returns what curl printed. The ten-second limit keeps a server that does not
// answer from hanging the test; a nonzero exit code is recorded as a failure, but the output still
// comes back.
std::string Curl(const std::string& url) {
  std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--max-time", "10", url};
  std::string out;
  EXPECT_EQ(util::misc::UncheckedSystemCall(argv, true, "", &out, nullptr), 0) << url;
  return out;
}

// Walks through the flag's cases in turn: unset, a valid file, an emptied file, a file with an
// unknown field, and a missing file.
TEST(NodeConfigTest, DefaultsOrTheTestFile) {
  // Puts the flag back at the end of the test, so later tests do not see a path inside the deleted
  // temporary directory.
  gflags::FlagSaver saver;
  auto a = GetNodeConfigProto();
  auto b = GetNodeConfigProto();
  EXPECT_NE(a.get(), b.get());
  // Nothing is set, so the message serializes to zero bytes, yet reading a port still gives the
  // schema default.
  EXPECT_EQ(a->ByteSizeLong(), 0u);
  EXPECT_EQ(a->zentor_port(), 22222);
  // Changing one message must not show in the other, which proves that the calls share no state.
  a->set_zentor_port(1);
  EXPECT_EQ(b->zentor_port(), 22222);

  testing::ScopedTempDir dir("node_config_test");
  std::ofstream(dir.Path("node.txt")) << "zentor_port: 30222\n";
  FLAGS_testing_read_node_config_from_path = dir.Path("node.txt");
  auto from_file = GetNodeConfigProto();
  EXPECT_EQ(from_file->zentor_port(), 30222);
  // A field the file leaves out reads its default and is still reported as not set.
  EXPECT_EQ(from_file->newwendle_port(), 12222);
  EXPECT_FALSE(from_file->has_newwendle_port());
  std::ofstream(dir.Path("node.txt"), std::ios::trunc) << "";
  // The earlier successful read of node.txt plays no part here: an empty file is valid text form,
  // so the result is an empty message and not the kept 30222.
  EXPECT_EQ(GetNodeConfigProto()->ByteSizeLong(), 0u);

  std::ofstream(dir.Path("bad.txt")) << "no_such_field: 1\n";
  FLAGS_testing_read_node_config_from_path = dir.Path("bad.txt");
  // The call runs in a child process, so the test itself goes on. bad.txt has never been read
  // successfully, hence there is no kept configuration to fall back on.
  EXPECT_DEATH(GetNodeConfigProto(), "Check failed: google::protobuf::TextFormat::Parse");
  FLAGS_testing_read_node_config_from_path = dir.Path("missing.txt");
  EXPECT_DEATH(GetNodeConfigProto(), "Check failed: fd >= 0");
}

// Passes paths directly instead of through the flag, and expects every failure to come back as
// null with a full message rather than ending the process.
TEST(NodeConfigTest, ReadingForAStartUpLine) {
  testing::ScopedTempDir dir("node_config_read");
  std::ofstream(dir.Path("node.txt")) << "zentor_port: 30222\n";
  std::ofstream(dir.Path("bad.txt")) << "no_such_field: 1\n";
  std::string error;
  auto read = ReadNodeConfigProto(dir.Path("node.txt"), &error);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->zentor_port(), 30222);
  EXPECT_EQ(error, "");
  // One row for each kind of failure the test can cause with plain files: opening, reading (a
  // directory opens but cannot be read) and parsing.
  struct Row {
    std::string path;
    std::string error;
  } rows[] = {
      {dir.Path("missing.txt"),
       "cannot open the node configuration file " + dir.Path("missing.txt") + ": No such file or directory"},
      {dir.path(), "cannot read the node configuration file " + dir.path() + ": Is a directory"},
      {dir.Path("bad.txt"),
       "the node configuration file " + dir.Path("bad.txt") + " is not a NodeConfigProto in protobuf text form"},
  };
  for (const Row& row : rows) {
    // Cleared so that a message left by the previous row cannot satisfy the comparison.
    error.clear();
    EXPECT_EQ(ReadNodeConfigProto(row.path, &error), nullptr) << row.path;
    EXPECT_EQ(error, row.error);
  }
}

// A file read once before: out of descriptors (or gone), what it held then,
// with an error line instead of the end of the process.
TEST(NodeConfigTest, FailedReadOfAFileReadBeforeKeepsItsConfiguration) {
  gflags::FlagSaver saver;
  testing::ScopedTempDir dir("node_config_again");
  std::ofstream(dir.Path("node.txt")) << "zentor_port: 30222\n";
  FLAGS_testing_read_node_config_from_path = dir.Path("node.txt");
  // This first read fills the kept copy that the rest of the test depends on.
  EXPECT_EQ(GetNodeConfigProto()->zentor_port(), 30222);
  {
    ::tarvex::testing::ScopedDescriptorExhaustion none;
    // Without real exhaustion, the reads below would succeed and the fallback would go untested.
    ASSERT_TRUE(none.exhausted());
    std::string error;
    // The same file at the same moment: this function reports the failure, while
    // GetNodeConfigProto below answers with the kept copy.
    EXPECT_EQ(ReadNodeConfigProto(dir.Path("node.txt"), &error), nullptr);
    EXPECT_EQ(error, "cannot open the node configuration file " + dir.Path("node.txt") +
                         ": Too many open files");
    auto kept = GetNodeConfigProto();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->zentor_port(), 30222);
  }
  std::ofstream(dir.Path("node.txt"), std::ios::trunc) << "zentor_port: 30223\n";
  // A successful read replaces the kept copy, so 30223 takes the place of 30222.
  EXPECT_EQ(GetNodeConfigProto()->zentor_port(), 30223);
  std::ofstream(dir.Path("node.txt"), std::ios::trunc) << "no_such_field: 1\n";
  // The fallback also covers a parse failure, and it gives the most recent good value, 30223, not
  // the first one.
  EXPECT_EQ(GetNodeConfigProto()->zentor_port(), 30223);
}

TEST(NodeConfigTest, KerberosConfigDir) {
  NodeConfigProto config;
  EXPECT_EQ(GetKerberosConfigDir(config), "/home/tarvex/data/ostrel/nfs/auth/kerberos");
  config.set_data_dirpath("/data/");
  // The doubled slash is expected, since the parts are joined as given.
  EXPECT_EQ(GetKerberosConfigDir(config), "/data//ostrel/nfs/auth/kerberos");
}

// Runs the whole path from registration to the served page. One port is set and the rest are left
// at their defaults, so both kinds appear in the links.
TEST(NodeConfigTest, PortzOverHttp) {
  auto ed = std::make_shared<thread::EventDriver>(2, "portz_test");
  net::HttpServer::Params params;
  params.listen_on_any_port = true;
  auto server = std::make_shared<net::HttpServer>(ed, 0, 1, params);
  thread::CallbackMuter muter;
  auto node_config = std::make_shared<NodeConfigProto>();
  node_config->set_zentor_port(30222);
  ExportPortzHandler(server, &muter, net::Ip6Address("10.1.2.3"), node_config);
  server->StartListening();
  const std::string page = Curl("http://127.0.0.1:" + std::to_string(server->port()) + "/portz");

  EXPECT_NE(page.find("<title>Portz</title>"), std::string::npos) << page;
  std::vector<std::pair<std::string, std::string>> rows;
  // Captures the label and the link target of each body row; the heading cells are th elements and
  // do not match.
  const std::regex row_re("<td align='left'>([^<]*)</td>\n<td align='center'><a href=(https?://[^>]*)>");
  for (std::sregex_iterator it(page.begin(), page.end(), row_re), end; it != end; ++it) {
    rows.emplace_back((*it)[1], (*it)[2]);
  }
  // One row for each entry of kPortzRows. ASSERT stops the test here, before the fixed indexes up
  // to 30 could run past the end.
  ASSERT_EQ(rows.size(), 31u) << page;
  EXPECT_EQ(rows[0], std::make_pair(std::string("Zentor"), std::string("http://10.1.2.3:30222")));
  EXPECT_EQ(rows[1].second, "http://10.1.2.3:12222");
  EXPECT_EQ(rows[15], std::make_pair(std::string("SMB2 Proxy"), std::string("http://10.1.2.3:20007")));
  EXPECT_EQ(rows[30], std::make_pair(std::string("Quelby HTTPS"), std::string("https://10.1.2.3:443")));

  // Muted: the page is no longer answered by the handler.
  muter.MuteCallbacks();
  // The handler is muted and waited for before the server is released, and the event driver the
  // server was built on is shut down last.
  muter.WaitForCompletion(__FILE__, __LINE__);
  server.reset();
  ed->Shutdown();
}

// Compares labels and default ports in the order of kPortzRows, so a changed schema default or a
// moved row shows up with its index.
TEST(NodeConfigTest, PortzListsEveryServiceAtItsDefaultPort) {
  const std::vector<std::pair<const char*, int>> want = {
      {"Zentor", 22222},       {"NewWendle", 12222},     {"Ostrel", 11111},      {"Ostrel Proxy", 11116},
      {"Morvane", 20000},      {"Calvex", 25999},        {"Hollin", 24680},      {"Stats", 25566},
      {"Kindel grpc", 25567},  {"Alerts", 21111},        {"Pellix", 23456},      {"Vantor", 22000},
      {"Quelby Proxy", 24567}, {"OldWendle", 12345},     {"Storage Proxy", 20001}, {"SMB2 Proxy", 20007},
      {"Ospryn", 26999},       {"Kelvo", 26000},         {"Nerix", 20005},       {"Throttler", 20008},
      {"Umbrin", 64003},       {"Kostrel", 26002},       {"Grevik", 26200},      {"Frimble", 29999},
      {"Tolvar", 64001},       {"Pushclient", 64002},    {"Node Exporter", 9100}, {"Rindle", 25681},
      {"Patch", 30000},        {"Dirvane", 25555},       {"Quelby HTTPS", 443}};
  // An IPv4-mapped address shows in dotted-quad form.
  const std::string page =
      PortzPage(NodeConfigProto(), net::Ip6Address("::ffff:10.0.0.9").IpAddrStr(true));
  // The dotted-quad host is part of the pattern, so a row showing the mapped form would not match
  // and the row count would come out short.
  const std::regex row_re("<td align='left'>([^<]*)</td>\n<td align='center'><a href=(https?)://10\\.0\\.0\\.9:([0-9]+)>");
  std::vector<std::pair<std::string, int>> got;
  for (std::sregex_iterator it(page.begin(), page.end(), row_re), end; it != end; ++it) {
    // The size is read before this row is added, so it equals the row's index; index 30, the last,
    // is the one https service.
    EXPECT_EQ((*it)[2].str(), got.size() == 30 ? "https" : "http") << (*it)[1];
    got.emplace_back((*it)[1], std::stoi((*it)[3]));
  }
  ASSERT_EQ(got.size(), want.size()) << page;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i], std::make_pair(std::string(want[i].first), want[i].second)) << i;
  }
}

// Checks the table settings as they appear in the page's script and markup: ascending sort on
// column 0, no search box, no paging and a width of 800 pixels.
TEST(NodeConfigTest, PortzIsOneSortedPageOfFixedWidth) {
  const std::string page = PortzPage(NodeConfigProto(), "10.0.0.9");
  EXPECT_NE(page.find("'aaSorting': [[ 0, 'asc' ]],\n'bFilter': false,\n'bPaginate': false,\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(" width=800px cellpadding=0"), std::string::npos) << page;
  EXPECT_NE(page.find("<thead><tr>\n<th align='left'>Service</th>\n<th align='center'>URI</th>\n</tr>\n"
                      "</thead> <tbody>\n"),
            std::string::npos)
      << page;
}

// An IPv6 host needs brackets to keep its colons apart from the port's, and markup characters in a
// host must not reach the page unescaped.
TEST(NodeConfigTest, PortzHostsAreBracketedAndEscaped) {
  NodeConfigProto defaults;
  const std::string v6 = PortzPage(defaults, "fd00::5");
  EXPECT_NE(v6.find("<a href=http://[fd00::5]:22222>[fd00::5]:22222</a>"), std::string::npos) << v6;
  const std::string odd = PortzPage(defaults, "<b>&x");
  EXPECT_EQ(odd.find("<b>&x"), std::string::npos);
  EXPECT_NE(odd.find("&lt;b&gt;&amp;x:22222"), std::string::npos) << odd;
}

}  // namespace
}  // namespace tarvex::configs
