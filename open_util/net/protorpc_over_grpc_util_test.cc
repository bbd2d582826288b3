// TLS transport selection: the override file, the flags, the opt-out marker
// and the port mappings schema.
#include "open_util/net/protorpc_over_grpc_util.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "open_util/net/protorpc_port_mappings.pb.h"
#include "open_util/net/tls_transport_hooks.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"

DECLARE_bool(contiguous_buffer_use_iobuf);

namespace tarvex::net {
namespace {

class TempDir {
 public:
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_.Path(name)) << text;
    return dir_.Path(name);
  }
  std::string File(const std::string& name) const { return dir_.Path(name); }

 private:
  tarvex::testing::ScopedTempDir dir_{"protorpc_over_grpc_util_test"};
};

TEST(SelectionFlagsTest, DefaultsAndHelpTexts) {
  struct Row {
    const char* name;
    const char* def;
    const char* help;
  };
  const Row rows[] = {
      {"grpc_override_sunrpc_file_path",
       "/home/tarvex/data/pellix/service_identity/service_identity.json",
       "Marker file used to override grpc over sunrpc."},
      {"force_transport_mode", "",
       "Whether to force TLS Transport. Possible values are grpc,fizz,sunrpc."},
      {"force_sunrpc_port_for_tls", "false",
       "Whether to continue using the sunrpc port for tls transport. This is useful for backwards "
       "compatibility with older tools. In production, fizz servers use a different set of ports."},
      {"force_tls_for_port", "0", "Sunrpc port that should be forced to use fizz."},
  };
  for (const Row& r : rows) {
    gflags::CommandLineFlagInfo info;
    ASSERT_TRUE(gflags::GetCommandLineFlagInfo(r.name, &info)) << r.name;
    EXPECT_EQ(info.default_value, r.def) << r.name;
    EXPECT_EQ(info.description, r.help) << r.name;
  }
}

TEST(OverrideFileTest, Table) {
  TempDir dir;
  struct Case {
    const char* text;  // null: no file
    uint16_t port;
    bool answer;
    bool store = true;
  } cases[] = {
      {nullptr, 80, false},
      {nullptr, 0, false},
      {"", 80, true},
      {"{", 80, true},
      {"[1, 2]", 80, true},
      {"5", 0, true},
      {"{}", 80, false},
      {"{}", 0, false},
      {R"({"globalEnabled": true})", 80, true},
      {R"({"globalEnabled": true})", 0, true},
      {R"({"globalEnabled": 1, "other": [1]})", 80, true},
      {R"({"globalEnabled": 0})", 80, false},
      {R"({"globalEnabled": null})", 80, false},
      {R"({"globalEnabled": true, "disabledPorts": [20000, "20001"]})", 20000, false},
      {R"({"globalEnabled": true, "disabledPorts": [20000, "20001"]})", 20001, false},
      {R"({"globalEnabled": true, "disabledPorts": [20000, "20001"]})", 20002, true},
      {R"({"globalEnabled": true, "disabledPorts": [20000, "20001"]})", 0, true},
      {R"({"globalEnabled": false, "disabledPorts": [20000]})", 20001, false},
      {R"({"globalEnabled": false, "disabledPorts": [20000]})", 0, false},
      {R"({"globalEnabled": true, "disabledPorts": ["020000", " 20000", "20000 "]})", 20000, true},
      {R"({"globalEnabled": true, "disabledPorts": 20000})", 20000, true},
      {R"({"globalEnabled": true, "disabledPorts": "20000"})", 20000, true},
      // Values the decision cannot read: an answer that is not kept.
      {R"({"globalEnabled": "yes"})", 80, true, false},
      {R"({"globalEnabled": true, "disabledPorts": [[20000]]})", 20000, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = c.text ? dir.Write("f" + std::to_string(n++), c.text)
                                    : dir.File("absent");
    bool store = !c.store;
    EXPECT_EQ(ProtoRpcOverTLSUtil::EvaluateOverrideFile(path, c.port, &store), c.answer)
        << (c.text ? c.text : "<absent>") << " port " << c.port;
    EXPECT_EQ(store, c.store) << (c.text ? c.text : "<absent>");
  }
}

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLAGS_grpc_override_sunrpc_file_path = dir_.File("service_identity.json");
    FLAGS_force_transport_mode = "";
    FLAGS_force_tls_for_port = 0;
    FLAGS_force_sunrpc_port_for_tls = false;
  }
  void TearDown() override { SetUp(); }
  TempDir dir_;
};

// Each check uses ports of its own: file-based answers are kept per process.
TEST_F(SelectionTest, ForcedModesComeFirst) {
  dir_.Write("service_identity.json", R"({"globalEnabled": true})");
  for (const char* mode : {"fizz", "grpc"}) {
    FLAGS_force_transport_mode = mode;
    for (uint16_t port : {uint16_t{22222}, uint16_t{0}, uint16_t{1}}) {
      EXPECT_TRUE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(port)) << mode << port;
    }
    EXPECT_TRUE(TlsTransportHooks::ShouldOverrideWithTLSTransport(1));
  }
  FLAGS_force_transport_mode = "sunrpc";
  FLAGS_force_tls_for_port = 2;
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(2));
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(3));
  EXPECT_FALSE(ProtoRpcOverTLSUtil::IsServiceIdentityEnabled());
  // Other spellings fall through to the file (which enables every port).
  FLAGS_force_tls_for_port = 0;
  unlink(FLAGS_grpc_override_sunrpc_file_path.c_str());
  for (const char* mode : {"FIZZ", " grpc", "sunrpc "}) {
    FLAGS_force_transport_mode = mode;
    EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(4)) << mode;
  }
}

TEST_F(SelectionTest, ZentorPortStaysPlaintext) {
  dir_.Write("service_identity.json", R"({"globalEnabled": true})");
  FLAGS_force_tls_for_port = 22222;
  tarvex::util::misc::testing::LogCapture capture;
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(22222));
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(22222));
  EXPECT_EQ(ProtoRpcOverTLSUtil::GetGrpcPort(22222), 0);
  const std::string log = capture.text();
  size_t lines = 0;
  for (size_t p = log.find("Skip tls transport override for zentor"); p != std::string::npos;
       p = log.find("Skip tls transport override for zentor", p + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u);
}

TEST_F(SelectionTest, ForcedPortIsNotKept) {
  FLAGS_force_tls_for_port = 25680;
  EXPECT_TRUE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(25680));
  FLAGS_force_tls_for_port = 0;
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(25680));
  FLAGS_force_tls_for_port = -25681;
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(25681));
}

TEST_F(SelectionTest, FileAnswersAreKeptPerPort) {
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(30000));
  dir_.Write("service_identity.json", R"({"globalEnabled": true, "disabledPorts": [30002]})");
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(30000));
  EXPECT_TRUE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(30001));
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(30002));
  // An unreadable file (error line once per port) enables TLS.
  dir_.Write("service_identity.json", "not json");
  tarvex::util::misc::testing::LogCapture capture;
  EXPECT_TRUE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(30003));
  EXPECT_TRUE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(30003));
  EXPECT_EQ(capture.text(), "Failed to parse TLS override file!." +
                                FLAGS_grpc_override_sunrpc_file_path + "\n");
  EXPECT_TRUE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(30001));
  EXPECT_FALSE(ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(30000));
}

TEST_F(SelectionTest, PortMappings) {
  FLAGS_force_transport_mode = "grpc";
  struct Case {
    uint16_t port, grpc, fizz;
  } cases[] = {
      {80, 10001, 10201},    {3001, 10010, 10210},  {3260, 10011, 10212},
      {22222, 10058, 10259}, {23333, 10060, 10261}, {23334, 10157, 10364},
      {23455, 10061, 10262}, {64007, 10155, 10363},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProtoRpcOverTLSUtil::GetGrpcPort(c.port), c.grpc) << c.port;
    EXPECT_EQ(ProtoRpcOverTLSUtil::GetFizzPort(c.port), c.fizz) << c.port;
  }
  EXPECT_EQ(ProtoRpcOverTLSUtil::GetGrpcPort(34000), 10156);
  EXPECT_EQ(ProtoRpcOverTLSUtil::GetFizzPort(3002), 10211);
  EXPECT_EQ(ProtoRpcOverTLSUtil::GetFizzPort(63791), 10356);
  EXPECT_DEATH(ProtoRpcOverTLSUtil::GetFizzPort(34000), "Fizz port mapping not found for: 34000");
  EXPECT_DEATH(ProtoRpcOverTLSUtil::GetGrpcPort(3002), "Grpc port mapping not found for: 3002");
  EXPECT_DEATH(ProtoRpcOverTLSUtil::GetGrpcPort(0), "Grpc port mapping not found for: 0");
  FLAGS_force_sunrpc_port_for_tls = true;
  EXPECT_EQ(ProtoRpcOverTLSUtil::GetGrpcPort(80), 80);
  EXPECT_EQ(ProtoRpcOverTLSUtil::GetFizzPort(12), 12);
  FLAGS_force_transport_mode = "sunrpc";
  EXPECT_EQ(ProtoRpcOverTLSUtil::GetGrpcPort(80), 0);
  EXPECT_EQ(ProtoRpcOverTLSUtil::GetFizzPort(80), 0);
}

TEST(PortMappingsSchemaTest, NumbersRangesAndOrder) {
  const google::protobuf::Descriptor* d = TLSPortConfigProto::descriptor();
  EXPECT_EQ(d->file()->name(), "open_util/net/protorpc_port_mappings.proto");
  EXPECT_EQ(d->full_name(), "tarvex.net.TLSPortConfigProto");
  ASSERT_EQ(d->field_count(), 321);
  int grpc = 0, fizz = 0;
  int last_grpc_port = -1, last_fizz_port = -1;
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    EXPECT_EQ(f->default_value_int32(), f->number()) << f->name();
    EXPECT_EQ(f->cpp_type(), google::protobuf::FieldDescriptor::CPPTYPE_INT32);
    const bool is_grpc = f->name().rfind("grpc_port_for_", 0) == 0;
    const int port = std::stoi(f->name().substr(14));
    if (is_grpc) {
      ++grpc;
      EXPECT_EQ(fizz, 0) << "gRPC fields come first: " << f->name();
      EXPECT_TRUE(f->number() >= 10001 && f->number() <= 10157) << f->name();
      // Ascending, 34000 last.
      if (i < 156) {
        EXPECT_GT(port, last_grpc_port) << f->name();
      }
      last_grpc_port = port;
    } else {
      ++fizz;
      ASSERT_EQ(f->name().rfind("fizz_port_for_", 0), 0u) << f->name();
      EXPECT_TRUE(f->number() >= 10201 && f->number() <= 10364) << f->name();
      EXPECT_GT(port, last_fizz_port) << f->name();
      last_fizz_port = port;
    }
  }
  EXPECT_EQ(grpc, 157);
  EXPECT_EQ(fizz, 164);
  EXPECT_EQ(d->field(156)->name(), "grpc_port_for_34000");
  EXPECT_EQ(d->FindFieldByName("grpc_port_for_80")->json_name(), "grpcPortFor80");
  EXPECT_EQ(d->FindFieldByName("fizz_port_for_80")->json_name(), "fizzPortFor80");
  ASSERT_EQ(d->reserved_range_count(), 2);
  EXPECT_EQ(d->reserved_range(0)->start, 10158);
  EXPECT_EQ(d->reserved_range(0)->end, 10201);  // exclusive
  EXPECT_EQ(d->reserved_range(1)->start, 10365);
  EXPECT_EQ(d->reserved_range(1)->end, 11000);
}

// The flavour is fixed once per process: each case runs in a fresh one.
TEST(FlavourDeathTest, OptOutMarker) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The re-run test processes use the directory of their parent.
  std::unique_ptr<TempDir> owned;
  if (!getenv("FLAVOUR_TEST_DIR")) {
    owned = std::make_unique<TempDir>();
    setenv("FLAVOUR_TEST_DIR", owned->File("").c_str(), 1);
  }
  const std::string base = getenv("FLAVOUR_TEST_DIR");
  struct {
    std::string base;
    std::string File(const std::string& name) const { return base + name; }
  } dir{base};
  const std::string marker = dir.File("nofizz");
  std::ofstream(marker).close();
  auto flavour = [](const std::string& marker_path, bool preset) {
    FLAGS_protorpc_tls_nofizz_marker_path = marker_path;
    if (preset) google::SetCommandLineOption("contiguous_buffer_use_iobuf", "false");
    const bool fizz = ProtoRpcOverTLSUtil::ShouldUseFizzForTLSTransport();
    // Later changes of the marker change nothing.
    FLAGS_protorpc_tls_nofizz_marker_path = "/nonexistent";
    const bool again = ProtoRpcOverTLSUtil::ShouldUseFizzForTLSTransport();
    std::exit((fizz ? 1 : 0) + (again == fizz ? 0 : 8) + (FLAGS_contiguous_buffer_use_iobuf ? 2 : 0));
  };
  // Marker present: gRPC, the flag untouched.
  EXPECT_EXIT(flavour(marker, false), ::testing::ExitedWithCode(0), "");
  // Absent (or a dangling link): fizz, and the flag turned on unless it was set.
  EXPECT_EXIT(flavour(dir.File("absent"), false), ::testing::ExitedWithCode(3), "");
  if (owned) symlink(dir.File("absent").c_str(), dir.File("dangling").c_str());
  EXPECT_EXIT(flavour(dir.File("dangling"), false), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(flavour(dir.File("absent"), true), ::testing::ExitedWithCode(1),
              "Not trying to enable the contiguous buffer optimization as the gflag value is "
              "already set to: false");
  if (owned) unsetenv("FLAVOUR_TEST_DIR");
}

}  // namespace
}  // namespace tarvex::net
