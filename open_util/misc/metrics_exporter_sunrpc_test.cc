// The metrics page shows the SunRPC transport's checksum counters once the
// process uses the transport.

#include <gtest/gtest.h>

#include "open_util/misc/metrics_exporter.h"
#include "open_util/net/sunrpc_transport_metrics.h"

namespace tarvex::misc {
namespace {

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

}  // namespace
}  // namespace tarvex::misc
