// The secure-gRPC settings over files in a temp directory: credential reads,
// the fail-closed channel credentials, the marker, the address-to-name map
// and the file watch (inotify on the temp directory).
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/base/md5.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/net/file_watcher.h"
#include "zentor/base/utils.h"

// Runs the secure gRPC helpers against real files in a temp directory. The fixture points the
// marker flag into that directory and clears both test-mode flags, because flags are process-wide
// and a test may leave them changed. The table tests set up the files a row depends on anew, so a
// row does not lean on the one before. In the watch test, Seen collects what the callback receives
// and lets the test wait for it.
DECLARE_string(zentor_enforce_secure_grpc_marker_file);
DECLARE_bool(zentor_test_secure_grpc_enable);

namespace tarvex::zentor {
namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the text is in the file before the caller goes on. Earlier content is truncated.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Md5(const std::string& text) {
  MD5 md5;
  md5.Accumulate(std::shared_ptr<const ZeroCopyBuffer>(ZeroCopyBuffer::FromString(text)));
  return md5.Checksum(true);
}

class SecureGrpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLAGS_zentor_enforce_secure_grpc_marker_file = dir_.Path("marker.json");
    FLAGS_zentor_in_test_mode = false;
    FLAGS_zentor_test_secure_grpc_enable = false;
  }
  // An empty string still creates its file, which gives the tests a file that exists but cannot be
  // used.
  void WriteCredentials(const std::string& ca, const std::string& cert, const std::string& key) {
    Write(dir_.Path("ca.crt"), ca);
    Write(dir_.Path("server.crt"), cert);
    Write(dir_.Path("server.key"), key);
  }
  testing::ScopedTempDir dir_{"secure_grpc"};
};

TEST_F(SecureGrpcTest, ReadsTheThreeFilesOrNothing) {
  struct Case {
    const char* name;
    const char* ca;
    const char* cert;
    const char* key;
    bool read;
  } cases[] = {
      {"all three", "CA", "CERT", "KEY", true},
      {"empty certificate", "CA", "", "KEY", false},
      {"empty key", "CA", "CERT", "", false},
      {"empty CA", "", "CERT", "KEY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCredentials(c.ca, c.cert, c.key);
    // Both spellings of the directory, with and without the trailing slash, must give the same
    // result.
    for (const std::string& dir : {dir_.path(), dir_.path() + "/"}) {
      auto content =
          Utils::ReadGrpcCredentialsFromFiles(dir, "ca.crt", "server.crt", "server.key");
      ASSERT_EQ(content != nullptr, c.read) << dir;
      if (!content) continue;
      EXPECT_EQ(content->ca_cert, c.ca);
      EXPECT_EQ(content->node_cert, c.cert);
      EXPECT_EQ(content->node_key, c.key);
      EXPECT_EQ(content->ca_cert_md5sum, Md5(c.ca));
      EXPECT_EQ(content->node_cert_md5sum, Md5(c.cert));
      // 16 bytes is the raw digest; a hex text would have 32.
      EXPECT_EQ(content->node_cert_md5sum.size(), 16u);
    }
  }
  EXPECT_EQ(Utils::ReadGrpcCredentialsFromFiles("", "ca.crt", "server.crt", "server.key"), nullptr);
  EXPECT_EQ(Utils::ReadGrpcCredentialsFromFiles(dir_.path(), "ca.crt", "missing.crt", "server.key"),
            nullptr);
}

// Insecure credentials only when asked for or when the node has no TLS at
// all; files present but unusable, or secure gRPC on, give none.
TEST_F(SecureGrpcTest, ChannelCredentialsFailClosed) {
  // Never created, so rows without files find none here even after an earlier row has written some
  // into dir_.
  const std::string none = dir_.Path("no_such_dir");
  struct Case {
    const char* name;
    bool files;       // the three files written (the certificate empty)
    bool marker;      // secure gRPC enforced
    bool insecure;    // the caller asks for insecure credentials
    bool credentials;
  } cases[] = {
      {"asked for insecure, files unusable", true, false, true, true},
      {"asked for insecure, enforced", false, true, true, true},
      {"no TLS on the node", false, false, false, true},
      {"credentials unreadable", true, false, false, false},
      {"plaintext not allowed", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second row's marker would otherwise keep TLS in force in the third, which expects a node
    // without TLS.
    std::remove(FLAGS_zentor_enforce_secure_grpc_marker_file.c_str());
    if (c.marker) {
      ASSERT_TRUE(Utils::SetEnforceSecureGrpc());
    }
    const std::string dir = c.files ? dir_.path() : none;
    // Key and CA are usable and the certificate is empty: the read fails, yet the files exist, so
    // TLS counts as in force.
    if (c.files) WriteCredentials("CA", "", "KEY");
    EXPECT_EQ(Utils::IsTlsInForce(dir, "ca.crt", "server.crt", "server.key"), c.files || c.marker);
    auto creds = Utils::FetchGrpcChannelCredentials(dir, "ca.crt", "server.crt", "server.key",
                                                    c.insecure);
    EXPECT_EQ(creds != nullptr, c.credentials);
  }
}

TEST_F(SecureGrpcTest, TestModeSwitchesAndMarker) {
  // One flag alone changes nothing: test mode is still off, so the next answer is false.
  Utils::SetZentorUsingSecureGrpcInTestMode();
  EXPECT_FALSE(Utils::IsZentorUsingSecureGrpcInTestMode());
  Utils::SetZentorInTestMode();
  EXPECT_TRUE(Utils::IsZentorUsingSecureGrpcInTestMode());
  EXPECT_TRUE(Utils::IsSecureGrpcEnabled());
  FLAGS_zentor_in_test_mode = false;

  EXPECT_FALSE(Utils::ShouldEnforceSecureGrpc());
  ASSERT_TRUE(Utils::SetEnforceSecureGrpc());
  EXPECT_TRUE(Utils::ShouldEnforceSecureGrpc());
  struct stat st {};
  ASSERT_EQ(stat(FLAGS_zentor_enforce_secure_grpc_marker_file.c_str(), &st), 0);
  // open applies the umask to the mode, so this holds with a umask such as 022, while 077 would
  // leave 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644);
  EXPECT_EQ(st.st_size, 0);
  // An existing marker keeps its content.
  Write(FLAGS_zentor_enforce_secure_grpc_marker_file, "{\"kept\": 1}");
  ASSERT_TRUE(Utils::SetEnforceSecureGrpc());
  EXPECT_EQ(Read(FLAGS_zentor_enforce_secure_grpc_marker_file), "{\"kept\": 1}");
  // A marker that cannot be made is reported.
  FLAGS_zentor_enforce_secure_grpc_marker_file = dir_.Path("no/such/dir/marker");
  // The parent directory is missing, so open fails with ENOENT, which is not the EEXIST case that
  // counts as success.
  EXPECT_FALSE(Utils::SetEnforceSecureGrpc());
}

// In the overwriting row the map starts with old=old and other=kept; the file sets old to new and
// other survives. An empty object adds nothing, so its result depends on whether the map was
// filled before.
TEST_F(SecureGrpcTest, AddressToNameMap) {
  struct Case {
    const char* name;
    const char* json;  // null: no file
    bool map_had_entry;
    bool result;
    const char* lookup;  // address to look up, and its expected name
    const char* expect;
  } cases[] = {
      {"object", R"({"10.0.0.1": "a.test", "::1": "b.test", "10.0.0.2": 7})", false, true,
       "10.0.0.2", "7"},
      {"overwrites and keeps", R"({"old": "new"})", true, true, "other", "kept"},
      {"array", R"(["10.0.0.1"])", false, false, nullptr, nullptr},
      {"empty object", "{}", false, false, nullptr, nullptr},
      {"empty object, map already filled", "{}", true, true, "other", "kept"},
      {"not JSON", "{oops", false, false, nullptr, nullptr},
      {"missing file", nullptr, false, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Path("ip_cn.json");
    // The missing-file row would otherwise read the JSON of the row before it.
    std::remove(path.c_str());
    if (c.json) Write(path, c.json);
    auto map = std::make_shared<Utils::IpToCommonNameMap>();
    if (c.map_had_entry) {
      (*map)["old"] = "old";
      (*map)["other"] = "kept";
    }
    EXPECT_EQ(Utils::ReadIpToServerCommonNameMap(path, map), c.result);
    if (c.lookup) {
      EXPECT_EQ((*map)[c.lookup], c.expect);
    }
    // True for the overwriting row alone; with {} the entry old keeps its first value.
    if (c.map_had_entry && c.json && std::string(c.json) != "{}") {
      EXPECT_EQ((*map)["old"], "new");
    }
  }
}

// What the watch hands its callback, in order.
class Seen {
 public:
  void Add(ZeroCopyBuffer::Ptr buf) {
    std::lock_guard<std::mutex> l(mu_);
    contents_.push_back(buf ? buf->ToString() : "<null>");
    cv_.notify_all();
  }
  // Searches the whole history, not just the latest entry, so an update that came before the wait
  // began is found and extra events do not disturb it. Returns false after 20 seconds.
  bool WaitFor(const std::string& content) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(20), [&] {
      return std::find(contents_.begin(), contents_.end(), content) != contents_.end();
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> contents_;
};

TEST_F(SecureGrpcTest, WatchSeesARenameOverAndARemoval) {
  const std::string path = dir_.Path("server.crt");
  Write(path, "first");
  Seen seen;
  // The callback refers to seen, so the watcher has to go first. Being declared later, it is
  // destroyed earlier even when an ASSERT leaves the test.
  auto watcher = Utils::SetWatchOnFileUpdate(path, [&seen](ZeroCopyBuffer::Ptr buf) { seen.Add(buf); });
  ASSERT_NE(watcher, nullptr);
  // Written under a name the watch does not ask for and then renamed, so the new text appears
  // under path in one step.
  Write(dir_.Path("server.crt.new"), "second");
  ASSERT_EQ(std::rename(dir_.Path("server.crt.new").c_str(), path.c_str()), 0);
  EXPECT_TRUE(seen.WaitFor("second"));
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_TRUE(seen.WaitFor("<null>"));
  watcher.reset();
}

}  // namespace
}  // namespace tarvex::zentor
