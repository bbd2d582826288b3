// The request binders: query decoding, true words, integer and list rules,
// the body rule, error order; and the same through a loopback cpp-httplib
// server with curl sending the requests.
#include "quelby/restApi/v2/urlparams/operations/binders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "quelby/restApi/v2/urlparams/operations/httplib_request.h"

extern char** environ;

namespace quelby::restApi::v2::urlparams::operations {
namespace {

// A composite as {entry; entry}; a field error as code|name|in|value.
std::string Describe(const std::optional<record::ValidationError>& e) {
  if (!e) return "ok";
  if (e->IsComposite()) {
    EXPECT_EQ(e->code, 422);
    EXPECT_EQ(e->message, "validation failure list");
    std::string s = "{";
    for (size_t i = 0; i < e->errors.size(); ++i) s += (i ? "; " : "") + Describe(e->errors[i]);
    return s + "}";
  }
  return std::to_string(e->code) + "|" + e->name + "|" + e->in + (e->has_value ? "|" + e->value : "");
}

template <class V>
std::string Join(const std::vector<V>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ",";
    if constexpr (std::is_same_v<V, std::string>) s += v[i];
    else s += std::to_string(v[i]);
  }
  return s + "]";
}

template <class T>
std::string Opt(const std::optional<T>& o) {
  if (!o) return "-";
  if constexpr (std::is_same_v<T, bool>) return *o ? "true" : "false";
  else if constexpr (std::is_same_v<T, std::string>) return *o;
  else return std::to_string(*o);
}

Request Query(const std::string& q, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Request r;
  r.raw_query = q;
  r.headers = std::move(headers);
  return r;
}

TEST(ParseQuery, Pairs) {
  auto m = ParseQuery("a=1&b=x+y;a=%2B2&&c&d=%zz&=v&e=%41");
  EXPECT_EQ(m["a"], (std::vector<std::string>{"1", "+2"}));
  EXPECT_EQ(m["b"], (std::vector<std::string>{"x y"}));
  EXPECT_EQ(m["c"], (std::vector<std::string>{""}));
  EXPECT_EQ(m.count("d"), 0u);  // bad escape: skipped
  EXPECT_EQ(m[""], (std::vector<std::string>{"v"}));
  EXPECT_EQ(m["e"], (std::vector<std::string>{"A"}));
}

TEST(Binders, AuditLogs) {
  struct Case {
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string want;  // error, then the bound fields
  } cases[] = {
      {"count=%2B5&startIndex=05", {}, "ok count=5 start=5"},
      {"count=-9223372036854775808", {}, "ok count=-9223372036854775808 start=-"},
      {"count=+5", {}, "{601|count|query| 5} count=- start=-"},
      {"count=5.0", {}, "{601|count|query|5.0} count=- start=-"},
      {"count=0x10", {}, "{601|count|query|0x10} count=- start=-"},
      {"count=9223372036854775808", {}, "{601|count|query|9223372036854775808} count=- start=-"},
      {"count=", {}, "ok count=- start=-"},
      {"count=1&count=2", {}, "ok count=2 start=-"},
      {"startIndex=y", {{"accessClusterId", "x"}},
       "{601|accessClusterId|header|x; 601|startIndex|query|y} count=- start=-"},
      {"", {{"ACCESSCLUSTERID", "7"}}, "ok count=- start=- acc=7"},
      {"", {{"accessClusterId", "1"}, {"AccessClusterId", "9"}}, "ok count=- start=- acc=9"},
      {"actions=Login,logout", {}, "{606|actions.1|query|logout} count=- start=-"},
      {"actions=,Login", {}, "ok count=- start=- actions=[Login]"},
      {"entityTypes=View,Bogus,Node", {}, "{606|entityTypes.1|query|Bogus} count=- start=-"},
      {"tenantIds=+a+,,b,", {}, "ok count=- start=- tenants=[a,b]"},
      {"tenantIds=,,&includeTenants=YES", {}, "ok count=- start=- incl=true"},
      {"includeTenants=Enabled", {}, "ok count=- start=- incl=true"},
      {"includeTenants=no", {}, "ok count=- start=- incl=false"},
      {"includeTenants=2", {}, "ok count=- start=- incl=false"},
      {"includeTenants=", {}, "ok count=- start=-"},
      {"unknown=1&searchString=a%20b", {}, "ok count=- start=- search=a b"},
  };
  for (auto& c : cases) {
    GetAuditLogsParams p;
    Request r = Query(c.query, c.headers);
    std::string got = Describe(p.BindRequest(r, Route{}));
    got += " count=" + Opt(p.Count) + " start=" + Opt(p.StartIndex);
    if (p.AccessClusterID) got += " acc=" + Opt(p.AccessClusterID);
    if (!p.Actions.empty()) got += " actions=" + Join(p.Actions);
    if (!p.TenantIds.empty()) got += " tenants=" + Join(p.TenantIds);
    if (p.IncludeTenants) got += " incl=" + Opt(p.IncludeTenants);
    if (p.SearchString) got += " search=" + *p.SearchString;
    EXPECT_EQ(got, c.want) << c.query;
    EXPECT_EQ(p.HTTPRequest, &r);
  }
}

TEST(Binders, ActiveDirectoryLists) {
  struct Case {
    std::string query, want;
  } cases[] = {
      {"ids=1&ids=2", "ok ids=[2]"},
      {"ids=1,2", "ok ids=[1,2]"},
      {"ids=5,abc", "{601|ids.1|query|0} ids=[]"},
      {"ids=99999999999999999999", "{601|ids.0|query|9223372036854775807} ids=[]"},
      {"ids=-99999999999999999999", "{601|ids.0|query|-9223372036854775808} ids=[]"},
      {"domainNames=a.b-c,x_y.z", "ok ids=[] domains=[a.b-c,x_y.z]"},
      {"domainNames=ok,-a.b", "{605|domainNames.1|query} ids=[]"},
      {"domainNames=a..b", "{605|domainNames.0|query} ids=[]"},
      {"domainNames=a.b.", "{605|domainNames.0|query} ids=[]"},
      {"domainNames=" + std::string(64, 'a'), "{605|domainNames.0|query} ids=[]"},
      {"domainNames=" + std::string(63, 'a') + "." + std::string(63, 'b'), "ok ids=[] domains=[" +
                                                                             std::string(63, 'a') + "." +
                                                                             std::string(63, 'b') + "]"},
  };
  for (auto& c : cases) {
    GetActiveDirectoryParams p;
    std::string got = Describe(p.BindRequest(Query(c.query), Route{}));
    got += " ids=" + Join(p.Ids);
    if (!p.DomainNames.empty()) got += " domains=" + Join(p.DomainNames);
    EXPECT_EQ(got, c.want) << c.query;
  }
  // The same ids as texts on another record.
  GetCsrListParams csr;
  EXPECT_EQ(Describe(csr.BindRequest(Query("ids=5,abc"), Route{})), "ok");
  EXPECT_EQ(csr.Ids, (std::vector<std::string>{"5", "abc"}));
}

TEST(Binders, RequiredAndPathValues) {
  TriggerTrustedDomainsDiscoveryParams t;
  EXPECT_EQ(Describe(t.BindRequest(Query(""), Route{})), "{602|domainName|query; 602|rediscover|query}");
  TriggerTrustedDomainsDiscoveryParams t2;
  EXPECT_EQ(Describe(t2.BindRequest(Query("domainName=x&rediscover"), Route{})), "{602|rediscover|query}");
  TriggerTrustedDomainsDiscoveryParams t3;
  EXPECT_EQ(Describe(t3.BindRequest(Query("domainName=x&rediscover=off"), Route{})), "ok");
  EXPECT_FALSE(t3.Rediscover);
  EXPECT_EQ(t3.DomainName, "x");

  DeleteCsrParams csr;
  EXPECT_EQ(Describe(csr.BindRequest(Request{}, Route{})), "ok");
  EXPECT_EQ(csr.ID, "");
  DeleteVyxConnectorConfigParams vyx;
  EXPECT_EQ(Describe(vyx.BindRequest(Request{}, Route{})), "{601|id|path|}");
  DeleteVyxConnectorConfigParams vyx2;
  EXPECT_EQ(Describe(vyx2.BindRequest(Request{}, Route{{{"id", "42"}}})), "ok");
  EXPECT_EQ(vyx2.ID, 42);

  GetCsrListParams list;
  EXPECT_EQ(Describe(list.BindRequest(Query("serviceName=Quelby"), Route{})), "{606|serviceName|query|Quelby}");
  GetCsrListParams list2;
  EXPECT_EQ(Describe(list2.BindRequest(Query("serviceName="), Route{})), "ok");
  EXPECT_FALSE(list2.ServiceName.has_value());

  GetVyxConnectorConfigRawParams raw;
  EXPECT_EQ(Describe(raw.BindRequest(Query("id="), Route{})), "ok");
  EXPECT_FALSE(raw.ID.has_value());
  GetVyxConnectorConfigRawParams raw2;
  EXPECT_EQ(Describe(raw2.BindRequest(Query("id=x&filterIndexConfig=t"), Route{})), "{601|id|query|x}");
  EXPECT_TRUE(*raw2.FilterIndexConfig);

  DeleteSessionParams s;
  EXPECT_EQ(Describe(s.BindRequest(Query("sid=abc"), Route{})), "ok");
  EXPECT_EQ(*s.Sid, "abc");
}

constexpr const char* kValidBody = R"({"machineAccounts":[{"name":"host1"}]})";

TEST(Binders, Body) {
  struct Case {
    const char* what;
    std::string body;
    int64_t length;
    std::vector<std::string> encodings;
    std::string id;
    std::string want;
  } cases[] = {
      {"no body", "", 0, {}, "3", "{602|body|body}"},
      {"chunked, no bytes", "", 0, {"chunked"}, "3", "{602|body|body}"},
      {"blanks only", "  \n", 3, {}, "3", "{602|body|body}"},
      {"malformed", R"({"machineAccounts":)", 19, {}, "3", "{400|body|body|}"},
      {"wrong type", R"({"machineAccounts":"x"})", 23, {}, "3", "{400|body|body|}"},
      {"invalid record, then a bad id", R"({"machineAccounts":[]})", 22, {}, "abc",
       "{{{612|machineAccounts|body}}; 601|id|path|abc}"},
      {"valid", kValidBody, 39, {}, "3", "ok"},
      {"valid, trailing text ignored", std::string(kValidBody) + " junk", 44, {}, "3", "ok"},
  };
  for (auto& c : cases) {
    Request r;
    r.body = c.body;
    r.content_length = c.length;
    r.transfer_encodings = c.encodings;
    int closed = 0;
    r.close_body = [&] { ++closed; };
    UpdateActiveDirectoryParams p;
    EXPECT_EQ(Describe(p.BindRequest(r, Route{{{"id", c.id}}})), c.want) << c.what;
    EXPECT_EQ(p.Body.has_value(), c.want == "ok") << c.what;
    bool had_body = c.length > 0 || !c.encodings.empty();
    EXPECT_EQ(closed, had_body ? 1 : 0) << c.what;
  }
  UpdateActiveDirectoryParams p;
  Request r;
  r.body = kValidBody;
  r.content_length = 39;
  ASSERT_FALSE(p.BindRequest(r, Route{{{"id", "8"}}}));
  EXPECT_EQ(p.ID, 8);
  EXPECT_EQ(*p.Body->CommonActiveDirectoryParams.MachineAccounts[0]->Name, "host1");
}

// ---- Through HTTP: a loopback cpp-httplib server, curl as the client -----

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    auto reply = [](httplib::Response& res, std::string text) { res.set_content(text, "text/plain"); };
    server_.Get("/v2/audit-logs", [reply](const httplib::Request& req, httplib::Response& res) {
      GetAuditLogsParams p;
      std::string s = Describe(p.BindRequest(FromHttplib(req), Route{}));
      s += " acc=" + Opt(p.AccessClusterID) + " count=" + Opt(p.Count) + " users=" + Join(p.Usernames);
      reply(res, s);
    });
    server_.Get("/v2/active-directories", [reply](const httplib::Request& req, httplib::Response& res) {
      GetActiveDirectoryParams p;
      std::string s = Describe(p.BindRequest(FromHttplib(req), Route{}));
      reply(res, s + " ids=" + Join(p.Ids));
    });
    server_.Put(R"(/v2/active-directories/([^/]*))", [reply](const httplib::Request& req, httplib::Response& res) {
      UpdateActiveDirectoryParams p;
      Route route;
      route.path["id"] = req.matches[1];
      reply(res, Describe(p.BindRequest(FromHttplib(req), route)));
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void TearDown() override {
    // A stop before the accept loop has started is lost: wait for the loop.
    while (thread_.joinable() && !server_.is_running() && !ended_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Runs curl with the arguments (no shell) and returns what it printed.
  std::string Curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"curl", "-sS", "--max-time", "10"});
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, "curl", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, n);
    close(fds[0]);
    if (rc == 0) waitpid(pid, nullptr, 0);
    EXPECT_EQ(rc, 0) << "curl not started";
    return out;
  }

  std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int port_ = 0;
};

TEST_F(Loopback, CurlRequests) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {"header name case", {"-H", "ACCESSCLUSTERID: 7", Url("/v2/audit-logs")}, "ok acc=7 count=- users=[]"},
      {"repeated keys: the last counts", {Url("/v2/active-directories?ids=1&ids=2")}, "ok ids=[2]"},
      {"%2B is a plus sign", {Url("/v2/audit-logs?count=%2B5")}, "ok acc=- count=5 users=[]"},
      {"+ is a blank", {Url("/v2/audit-logs?count=+5")}, "{601|count|query| 5} acc=- count=- users=[]"},
      {"list items trimmed", {Url("/v2/audit-logs?usernames=+a+,,b;count=3")}, "ok acc=- count=3 users=[a,b]"},
      {"chunked empty body",
       {"-X", "PUT", "-H", "Transfer-Encoding: chunked", "-H", "Content-Type: application/json", "--data-binary",
        "", Url("/v2/active-directories/5")},
       "{602|body|body}"},
      {"empty body", {"-X", "PUT", "--data-binary", "", Url("/v2/active-directories/5")}, "{602|body|body}"},
      {"malformed JSON",
       {"-X", "PUT", "-H", "Content-Type: application/json", "--data-binary", "{\"machineAccounts\":[",
        Url("/v2/active-directories/5")},
       "{400|body|body|}"},
      {"invalid request record and a bad id",
       {"-X", "PUT", "-H", "Content-Type: application/json", "--data-binary",
        R"({"machineAccounts":[{"name":"host1"},{"name":"bad_name"}],"idMappingParams":{}})",
        Url("/v2/active-directories/abc")},
       "{{{{605|name|body}}; {602|sidMappedToUnixRootUser|body; 602|userIdMappingParams|body}}; "
       "601|id|path|abc}"},
      {"valid request",
       {"-X", "PUT", "-H", "Content-Type: application/json", "--data-binary", kValidBody,
        Url("/v2/active-directories/12")},
       "ok"},
  };
  for (auto& c : cases) EXPECT_EQ(Curl(c.args), c.want) << c.what;
}

}  // namespace
}  // namespace quelby::restApi::v2::urlparams::operations
