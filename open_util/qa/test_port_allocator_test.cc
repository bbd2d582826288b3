#include "open_util/qa/test_port_allocator.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

namespace tarvex::qa {
namespace {

// A listening socket on the IPv6 wildcard address, or -1 when the port is
// taken.
int Listen(uint16_t port) {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  struct sockaddr_in6 addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(port);
  addr.sin6_addr = in6addr_any;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Bindable(uint16_t port) {
  const int fd = Listen(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int BucketOf(uint16_t port) {
  return (port - FLAGS_test_port_allocator_min) / FLAGS_test_port_allocator_bucket_size;
}

class TestPortAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLAGS_test_port_allocator_min = 30001;
    FLAGS_test_port_allocator_max = 32500;
    FLAGS_test_port_allocator_bucket_size = 50;
    TestPortAllocator::Reset();
  }
};

TEST_F(TestPortAllocatorTest, HandsOutABucketInOrderAndKeepsItsClaim) {
  const uint16_t first = TestPortAllocator::NextPort();
  const uint16_t claim = first - 1;
  ASSERT_GE(first, 30002);
  ASSERT_LE(first, 32452);
  EXPECT_EQ((claim - 30001) % 50, 0) << first;
  std::vector<uint16_t> ports = {first};
  for (int i = 1; i < 49; ++i) ports.push_back(TestPortAllocator::NextPort());
  for (int i = 0; i < 49; ++i) EXPECT_EQ(ports[i], claim + 1 + i);
  EXPECT_FALSE(Bindable(claim)) << "the claim port is held";

  // The 50th port comes from a newly claimed bucket; the first stays held.
  const uint16_t next = TestPortAllocator::NextPort();
  EXPECT_NE(BucketOf(next), BucketOf(first));
  EXPECT_EQ((next - 1 - 30001) % 50, 0) << next;
  EXPECT_FALSE(Bindable(claim));
  EXPECT_FALSE(Bindable(next - 1));
}

TEST_F(TestPortAllocatorTest, SkipsAPortInUse) {
  const uint16_t first = TestPortAllocator::NextPort();
  const int taken = Listen(first + 1);
  ASSERT_GE(taken, 0);
  EXPECT_EQ(TestPortAllocator::NextPort(), first + 2);
  close(taken);
}

TEST_F(TestPortAllocatorTest, ResetGivesUpEveryBucket) {
  const uint16_t claim_a = TestPortAllocator::NextPort() - 1;
  for (int i = 0; i < 48; ++i) TestPortAllocator::NextPort();
  const uint16_t claim_b = TestPortAllocator::NextPort() - 1;
  ASSERT_FALSE(Bindable(claim_a));
  ASSERT_FALSE(Bindable(claim_b));
  TestPortAllocator::Reset();
  const uint16_t claim_c = TestPortAllocator::NextPort() - 1;
  if (claim_c != claim_a) {
    EXPECT_TRUE(Bindable(claim_a));
  }
  if (claim_c != claim_b) {
    EXPECT_TRUE(Bindable(claim_b));
  }
}

TEST_F(TestPortAllocatorTest, TooSmallARangeHasNoBucket) {
  FLAGS_test_port_allocator_max = 30049;
  EXPECT_DEATH(TestPortAllocator::Reset(), "num_buckets >= 1");
}

// Three buckets, one held by a forked process: this process gets the two
// others, never a port of the child's bucket, and a third claim finds none.
TEST_F(TestPortAllocatorTest, TwoProcessesGetDisjointBuckets) {
  // Past the default range (tests running beside this one claim buckets
  // there) and below the kernel's ephemeral ports.
  FLAGS_test_port_allocator_min = 32501;
  FLAGS_test_port_allocator_max = 32650;
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(to_parent[0]);
    close(to_child[1]);
    TestPortAllocator::Reset();
    uint16_t ports[3];
    for (auto& p : ports) p = TestPortAllocator::NextPort();
    if (write(to_parent[1], ports, sizeof(ports)) != sizeof(ports)) _exit(1);
    char c;
    if (read(to_child[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  close(to_parent[1]);
  close(to_child[0]);
  uint16_t child_ports[3];
  ASSERT_EQ(read(to_parent[0], child_ports, sizeof(child_ports)),
            static_cast<ssize_t>(sizeof(child_ports)));
  const int child_bucket = BucketOf(child_ports[0]);
  for (uint16_t p : child_ports) EXPECT_EQ(BucketOf(p), child_bucket);

  // The fixture's Reset claimed a bucket of the default range; give it up
  // and claim in the small one.
  TestPortAllocator::Reset();
  std::set<int> buckets;
  for (int i = 0; i < 2 * 49; ++i) {
    const uint16_t p = TestPortAllocator::NextPort();
    ASSERT_GE(p, 32501);
    ASSERT_LE(p, 32650);
    EXPECT_NE(BucketOf(p), child_bucket) << p;
    buckets.insert(BucketOf(p));
  }
  EXPECT_EQ(buckets.size(), 2u);
  EXPECT_DEATH(TestPortAllocator::NextPort(), "All ports exhausted.");

  ASSERT_EQ(write(to_child[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(to_parent[0]);
  close(to_child[1]);
  TestPortAllocator::Reset();
}

}  // namespace
}  // namespace tarvex::qa
