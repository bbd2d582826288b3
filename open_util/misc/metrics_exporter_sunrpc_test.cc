// The metrics page shows the SunRPC transport's checksum counters once the
// process uses the transport.

#include <gtest/gtest.h>

#include "open_util/misc/mem_tracer.h"
#include "open_util/misc/metrics_exporter.h"
#include "open_util/net/sunrpc_transport_metrics.h"

namespace tarvex::misc {
namespace {

// Checks how the transport's counters reach the metrics page: they are absent until the registry
// singleton is first requested, then appear with one line per side. The singleton lives for the
// whole process, so the first test has to run before anything else creates it, and its exact
// counts of 1 and 2 hold only while no other test has incremented them. The second test compares
// positions in the page and not counts, so it does not depend on what ran earlier.
TEST(MetricsPageTest, SunRpcChecksumCountersOnceTheTransportIsUsed) {
  EXPECT_EQ(MetricsExporter::MetricsPage().find("sunrpc_transport_checksum_errors"),
            std::string::npos);
  auto* registry = net::SunRpcTransportMetricsRegistry::Singleton();
  EXPECT_EQ(net::SunRpcTransportMetricsRegistry::SingletonIfCreated(), registry);
  registry->IncrementServerErrorCount();
  registry->IncrementClientErrorCount();
  registry->IncrementClientErrorCount();
  const std::string page = MetricsExporter::MetricsPage();
  EXPECT_NE(page.find("# TYPE sunrpc_transport_checksum_errors counter\n"), std::string::npos)
      << page;
  EXPECT_NE(page.find("sunrpc_transport_checksum_errors{component=\"sunrpc_transport\",type="
                      "\"server\"} 1\n"),
            std::string::npos);
  EXPECT_NE(page.find("sunrpc_transport_checksum_errors{component=\"sunrpc_transport\",type="
                      "\"client\"} 2\n"),
            std::string::npos);
}

// The page lists the registries, then the transport's families, then the
// trace latency summaries computed at request time.
TEST(MetricsPageTest, TraceSummariesFollowTheTransportFamilies) {
  // Touching the singleton here makes the transport's families appear even when this test runs
  // alone.
  net::SunRpcTransportMetricsRegistry::Singleton()->IncrementServerErrorCount();
  MemTracer::CreateComponent("paged_ops", {1, 10}, nullptr, false, true);
  auto t = MemTracer::CreatePtr("paged_ops");
  t->Start("FooOp");
  t->Finish(false);
  const std::string page = MetricsExporter::MetricsPage();
  const size_t sunrpc = page.find("# TYPE sunrpc_transport_checksum_errors counter\n");
  const size_t traces = page.find("# HELP paged_ops_latency Op execution latency\n");
  // Both positions must be real before they are compared, since npos is the largest size_t and
  // would distort the ordering check.
  ASSERT_NE(sunrpc, std::string::npos) << page;
  ASSERT_NE(traces, std::string::npos) << page;
  EXPECT_LT(sunrpc, traces) << page;
}

}  // namespace
}  // namespace tarvex::misc
