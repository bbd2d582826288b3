// Threads that use reflection of generated files for the first time, at
// once. Each case runs in a child forked before this process used any
// reflection, so every child starts with an empty generated pool.
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "open_util/proto/deferred/testdata/base.pb.h"
#include "open_util/proto/deferred/testdata/part_a.pb.h"
#include "open_util/proto/deferred/testdata/part_b.pb.h"
#include "open_util/proto/deferred/testdata/part_c.pb.h"
#include "open_util/proto/deferred/testdata/part_d.pb.h"
#include "open_util/proto/deferred/testdata/part_e.pb.h"
#include "open_util/proto/deferred/testdata/part_f.pb.h"

namespace tarvex::proto {
namespace {

namespace dt = deferred_test;

// Runs body in a fresh child; its exit code, or 128 + the signal that ended it.
int InChild(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <class M, class E>
std::string Text(E kind) {
  M m;
  m.set_text("t");
  m.set_kind(kind);
  return m.DebugString();  // its file's first reflection
}

TEST(DeferredDescriptorsThreadsTest, FirstReflectionAddsEveryLinkedFile) {
  EXPECT_EQ(InChild([] {
              const auto* pool = google::protobuf::DescriptorPool::generated_pool();
              if (Text<dt::PartA>(dt::KIND_A_SOME).find("KIND_A_SOME") == std::string::npos) return false;
              // Nothing named this file; after one reflection it is there, so no
              // later first use adds to the pool while others read it.
              return pool->FindFileByName("open_util/proto/deferred/testdata/part_f.proto") != nullptr &&
                     pool->FindMessageTypeByName("tarvex.proto.deferred_test.PartE") != nullptr;
            }),
            0);
}

TEST(DeferredDescriptorsThreadsTest, ThreadsFirstUseDifferentFilesAtOnce) {
  const std::vector<std::function<std::string()>> uses = {
      [] { return Text<dt::PartA>(dt::KIND_A_SOME); }, [] { return Text<dt::PartB>(dt::KIND_B_SOME); },
      [] { return Text<dt::PartC>(dt::KIND_C_SOME); }, [] { return Text<dt::PartD>(dt::KIND_D_SOME); },
      [] { return Text<dt::PartE>(dt::KIND_E_SOME); }, [] { return Text<dt::PartF>(dt::KIND_F_SOME); },
      [] { return std::string(dt::KindB_Name(dt::KIND_B_SOME)); },
      [] { return std::string(dt::KindD_descriptor()->value(1)->name()); },
      [] { return dt::Base::descriptor()->full_name(); },
  };
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(InChild([&uses] {
                std::barrier start(static_cast<std::ptrdiff_t>(uses.size()));
                std::vector<std::string> got(uses.size());
                std::vector<std::thread> threads;
                for (size_t i = 0; i < uses.size(); ++i) {
                  threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    got[i] = uses[i]();
                  });
                }
                for (auto& t : threads) t.join();
                const char* want[] = {"KIND_A_SOME", "KIND_B_SOME", "KIND_C_SOME", "KIND_D_SOME", "KIND_E_SOME",
                                      "KIND_F_SOME", "KIND_B_SOME", "KIND_D_SOME", "deferred_test.Base"};
                for (size_t i = 0; i < uses.size(); ++i) {
                  if (got[i].find(want[i]) == std::string::npos) return false;
                }
                return true;
              }),
              0)
        << "round " << round;
  }
}

}  // namespace
}  // namespace tarvex::proto
