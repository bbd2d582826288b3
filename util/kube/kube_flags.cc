#include "util/kube/kube_flags.h"

#include "util/goflag/goflag.h"

namespace util::kube {

const KubeSettings& RegisterKubeFlags() {
  static const KubeSettings s = [] {
    using namespace std::chrono_literals;
    KubeSettings k;
    k.apiserver_ip = goflag::String("kubernetes_apiserver_ip", "localhost", "The IP address of Kubernetes Apiserver.");
    k.informer_resync = goflag::Duration("kube_informer_resync_duration", 30s,
                                         "Interval at which shared informer for k8s controllers resyncs it's cache");
    k.apps_mode_check_interval =
        goflag::Duration("apps_mode_check_interval", 30s,
                         "Interval at the shared informer start routine checks if apps mode is enabled.");
    return k;
  }();
  return s;
}

namespace {
const bool kRegistered = (RegisterKubeFlags(), true);
}

}  // namespace util::kube
