/*
 * Checks that start-up, even when run twice, registers a debug flag that is true by default and
 * gives both default clients an openapi runtime transport with its own base path and scheme.
 */
#include "qa/lib/swaggerConnector/connector.h"

#include <gtest/gtest.h>

#include "qa/lib/pellixConnector/client/client.h"
#include "qa/lib/swaggerConnector/client/client.h"
#include "util/goflag/goflag.h"

namespace qa::lib::swaggerConnector {
namespace {

TEST(ConnectorTest, StartUpMakesBothDefaultsAndTheFlag) {
  InitSwaggerConnector();
  InitSwaggerConnector();
  const goflag::Flag* f = goflag::CommandLine().Lookup("swagger_debug");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->usage, "This is for dumping Request and Response via SwaggerConnector");
  EXPECT_EQ(f->def_value, "true");
  EXPECT_TRUE(SwaggerDebugMode());
  // The parse changes the process-wide flag and the mode follows at once, so it cannot be a value
  // remembered from start-up. The default has to be tested before this line.
  ASSERT_TRUE(goflag::CommandLine().Parse({"-swagger_debug=false"}));
  EXPECT_FALSE(SwaggerDebugMode());

  auto v1 = std::dynamic_pointer_cast<openapi::Runtime>(client::Default().Transport);
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->host(), "localhost");
  EXPECT_EQ(v1->base_path(), "/quelbyservices/api/v1");
  EXPECT_EQ(v1->schemes(), std::vector<std::string>{"https"});
  auto node = std::dynamic_pointer_cast<openapi::Runtime>(::qa::lib::pellixConnector::client::Default().Transport);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->base_path(), "/pellix/v1");
  EXPECT_EQ(node->schemes(), std::vector<std::string>{"http"});
}

}  // namespace
}  // namespace qa::lib::swaggerConnector
