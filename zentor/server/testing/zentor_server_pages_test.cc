// The status pages of a running zentor_server, read with curl: "/",
// "/lookup_master", "/master/locks", and "/close_session" and "/flagz"
// settings, which are served only by POST, from a loopback peer (127.0.0.2
// is one too), with the state-changing-pages setting; a whitelist pattern
// of 200 nested groups is set without harm.
// The peer that is not loopback is this machine's first other IPv4 address
// (its row is skipped, with a message, on a machine without one).
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/qa/test_port_allocator.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/testing/server_process.h"

namespace tarvex::zentor::server::testing {
namespace {

// The first IPv4 address of an interface that is up and not loopback.
std::string OtherIp4Address() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (struct ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) ||
        (a->ifa_flags & IFF_LOOPBACK)) {
      continue;
    }
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) found = text;
  }
  freeifaddrs(list);
  return found;
}

class PagesTest : public ::testing::Test {
 protected:
  // A lone master on the file log (master address ::1); `bind` and its
  // extra flags.
  std::unique_ptr<ServerProcess> StartServer(const std::string& name, const std::string& bind,
                                             std::vector<std::string> flags) {
    ServerProcess::Options o;
    o.binary = ProgramPath("zentor_server");
    o.dir = dir_.Path(name);
    o.port = qa::TestPortAllocator::NextPort();
    o.bind = bind;
    o.extra_flags = {"--zentor_no_paxos", "--zentor_master_ip=::1"};
    o.extra_flags.insert(o.extra_flags.end(), flags.begin(), flags.end());
    auto s = std::make_unique<ServerProcess>(o);
    EXPECT_TRUE(s->Start()) << s->output();
    return s;
  }
  ::tarvex::testing::ScopedTempDir dir_{"zentor_server_pages"};
};

TEST_F(PagesTest, StatusPagesAndTheCloseSessionRules) {
  ASSERT_TRUE(::tarvex::testing::FindProgram("curl")) << "curl (Debian curl) is needed";
  // Every address of the machine, so a peer that is not loopback reaches it.
  // Every address of the machine ("::" takes IPv4 too), so a peer that is
  // not loopback reaches it; the in-server client finds it on ::1.
  auto open = StartServer("open", "::", {"--http_server_enable_state_changing_pages"});
  auto closed = StartServer("closed", "::1", {});
  const std::string other = OtherIp4Address();
  auto url = [](ServerProcess* s, const std::string& host, const std::string& path) {
    return "http://" + host + ":" + std::to_string(s->port()) + path;
  };
  // The ready line comes before mastership and the in-server client's
  // session: wait until the master pages answer.
  for (ServerProcess* s : {open.get(), closed.get()}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    stub::ZentorMasterInfo info;
    while (std::chrono::steady_clock::now() < end &&
           (Curl("POST", url(s, "[::1]", "/master/locks"), "").code != 200 ||
            !info.ParseFromString(Curl("GET", url(s, "[::1]", "/lookup_master"), "").body) || info.port() == 0)) {
      s->Pump(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(info.port(), s->port()) << "no master in 20 s:\n" << s->output();
  }

  struct Row {
    const char* what;
    ServerProcess* server;
    const char* method;
    bool from_other;  // from the address that is not loopback
    std::string path;
    int code;
    std::string body;  // a part of the body
    std::string from = "";  // a loopback address to send from (and to)
  };
  const std::string nested = std::string(200, '(') + "^cluster_config$" + std::string(200, ')');
  const Row rows[] = {
      {"summary", open.get(), "GET", false, "/", 200, "Zentor Node Id: 1"},
      {"master lookup", open.get(), "GET", false, "/lookup_master", 200, ""},
      {"lock query", open.get(), "POST", false, "/master/locks", 200, ""},
      {"close by GET", open.get(), "GET", false, "/close_session?program_name=p", 405, "Use POST for this page."},
      {"close from a peer that is not loopback", open.get(), "POST", true, "/close_session?program_name=p", 403,
       "Only a local peer may close a session."},
      {"close of an unknown program", open.get(), "POST", false, "/close_session?program_name=p", 404,
       "Cannot find zentor client session for p."},
      {"close without the setting", closed.get(), "POST", false, "/close_session?program_name=p", 403,
       "--http_server_enable_state_changing_pages"},
      {"a flag set from a second loopback address", open.get(), "POST", false,
       "/flagz?zentor_server_duplicate_request_window_msecs=60000", 200,
       "zentor_server_duplicate_request_window_msecs set to 60000", "127.0.0.2"},
      {"a flag set from a peer that is not loopback", open.get(), "POST", true,
       "/flagz?zentor_server_duplicate_request_window_msecs=1", 403, "Only a local peer may change the process."},
      {"a whitelist of 200 nested groups", open.get(), "POST", false,
       "/flagz?zentor_key_whitelist_for_tenants_iregex=" + nested, 200,
       "zentor_key_whitelist_for_tenants_iregex set to"},
      {"summary after it", open.get(), "GET", false, "/", 200, "Zentor Node Id: 1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.from_other && other.empty()) {
      std::cerr << "skipped \"" << r.what << "\": this machine has no IPv4 address other than loopback\n";
      continue;
    }
    // IPv4 loopback (mapped) on the server of every address.
    const std::string host = r.from_other         ? other
                             : !r.from.empty()      ? r.from
                             : r.server == open.get() ? "127.0.0.1"
                                                      : "[::1]";
    const CurlReply reply = Curl(r.method, url(r.server, host, r.path), r.from_other ? other : r.from);
    EXPECT_EQ(reply.code, r.code) << reply.body;
    EXPECT_NE(reply.body.find(r.body), std::string::npos) << reply.body;
    if (r.path == "/lookup_master") {
      stub::ZentorMasterInfo info;
      EXPECT_TRUE(info.ParseFromString(reply.body));
      EXPECT_EQ(info.port(), r.server->port());
    }
  }
  EXPECT_TRUE(open->Stop()) << open->output();
  EXPECT_TRUE(closed->Stop()) << closed->output();
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
