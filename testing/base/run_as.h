// Runs a piece of a test as another (non-root) user, the way a local user
// other than the test's would act: in a forked child that drops to the uid
// and gid. Needs root (CI and this machine run tests as root).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace tarvex::testing {

// Uids of two ordinary users for tests: the victim and someone else.
inline constexpr uid_t kVictimUid = 4242;
inline constexpr uid_t kOtherUid = 65534;  // nobody

// Runs `body` in a forked child and returns what it returned (by
// convention empty for success, else what went wrong). A child that takes
// longer than `limit` is killed and reported as hung ("hung: ..."); one that
// dies is reported with its signal ("died of signal N"). Call from the
// test's thread; no gtest assertion may run inside `body`.
std::string RunInChild(const std::function<std::string()>& body,
                       std::chrono::seconds limit = std::chrono::seconds(20));

// RunInChild as uid:uid (gid the same number, no supplementary groups).
std::string RunAsUser(uid_t uid, const std::function<std::string()>& body,
                      std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace tarvex::testing
