/*
 * Starts a real HTTP server on a free port, creates one trace, one exported variable and one
 * gauge, and checks their pages as curl receives them. The three sources stay alive until the
 * fetches are over, and the server is dropped before its event driver is shut down.
 */
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "open_util/misc/mem_tracer.h"
#include "open_util/misc/metrics_exporter.h"
#include "open_util/misc/var_exporter.h"
#include "open_util/net/http_server.h"
#include "open_util/thread/event_driver.h"
#include "open_util/net/testing/http_test_util.h"

namespace tarvex::misc {
namespace {

// The single quotes keep the shell from cutting the URL at an ampersand, so url must not contain
// one itself. The time limit turns a hung server into a failed expectation.
std::string Curl(const std::string& url) {
  return net::testing::RunCommand("curl -s --max-time 10 '" + url + "' 2>&1");
}

TEST(StatusPagesTest, ServerAnswersWithOurPages) {
  auto ed = std::make_shared<thread::EventDriver>(2, "pages_test");
  net::HttpServer::Params params;
  params.listen_on_any_port = true;
  auto server = std::make_shared<net::HttpServer>(ed, 0, 1, params);
  server->StartListening();
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());

  auto t = MemTracer::CreatePtr("pages_ops");
  t->Start("PageOp");
  t->Print("working");
  const int64_t id = VarExporter::Register("pages_var", [](const VarExporter::Ptr& e) {
    e->Export("count", 5L);
  });
  MetricsExporter exporter("pages");
  exporter.CreateOrGetGauge("depth", "Depth.", {})->Set(2);

  // The trace is not finished yet, so the page is expected to list it as active.
  const std::string tracez = Curl(base + "/tracez?component=pages_ops&bucket=0");
  EXPECT_NE(tracez.find("1 traces in pages_ops [active]"), std::string::npos) << tracez;
  EXPECT_NE(tracez.find("working"), std::string::npos);
  // The prefix parameter takes the registered name without the slash that Register appends. JSON
  // output of protobuf writes 64-bit integers as strings, hence the quoted 5.
  const std::string varz = Curl(base + "/varz?prefix=pages_var&json");
  EXPECT_EQ(varz, "{\"keyValuePairMap\":{\"pages_var/count\":{\"valInt64\":\"5\"}}}");
  const std::string metrics = Curl(base + "/metrics");
  EXPECT_NE(metrics.find("pages_depth{component=\"pages\"} 2\n"), std::string::npos) << metrics;

  t->Finish(false);
  VarExporter::Unregister(id);
  server.reset();
  ed->Shutdown();
}

}  // namespace
}  // namespace tarvex::misc
