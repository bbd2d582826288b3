// Container-platform settings carried by the command-line programs; nothing
// in them reads these values.
#ifndef UTIL_KUBE_KUBE_FLAGS_H_
#define UTIL_KUBE_KUBE_FLAGS_H_

#include <chrono>
#include <string>

namespace util::kube {

struct KubeSettings {
  std::string* apiserver_ip;
  std::chrono::nanoseconds* informer_resync;
  std::chrono::nanoseconds* apps_mode_check_interval;
};

// Registers kubernetes_apiserver_ip, kube_informer_resync_duration and
// apps_mode_check_interval; safe to call more than once.
const KubeSettings& RegisterKubeFlags();

}  // namespace util::kube

#endif  // UTIL_KUBE_KUBE_FLAGS_H_
