/*
 * Turns a product-model number into a display name, and a display name into a node type. Both
 * steps read tables that are built on first use and then kept unchanged. The type table is keyed
 * by the names of the first one, so renaming a model carries its type along. Neither lookup fails:
 * an unlisted number is "Unknown Platform" and an unlisted name is a "StorageNode".
 */
#include "util/hal/product_model.h"

#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "configs/cluster_config.pb.h"

namespace util::hal {
namespace {

const std::unordered_map<int32_t, std::string>& Names() {
  static const auto* names = [] {
    auto* m = new std::unordered_map<int32_t, std::string>{
        {58, "Compute Node"},
        {326, "General Storage Node"},
        {327, "Dense Storage Node"},
        {328, "All Flash Node"},
        {329, "ROBO Node"},
        {100, "Virtual Cluster"},
        {101, "Virtual ROBO"},
        {102, "Tarvex in GCP"},
        {103, "Tarvex in AWS"},
        {104, "Tarvex in Azure"},
        {105, "Virtual ROBO on Hyperv"},
        {106, "Virtual ROBO on VirtualBox"},
        {107, "Virtual Edition 8TB"},
        {108, "Virtual Edition 16TB"},
        {109, "Virtual Edition on Kvm"},
        {110, "Virtual Edition on Ahv"},
        {111, "Virtual Edition Trevan"},
        {112, "Virtual ROBO on Ahv"},
        {113, "Virtual ROBO on Kvm"},
        {114, "Virtual TenantVE"},
        {115, "CorvathVE"},
        {116, "Lanthor OnPrem on Esx"},
        {117, "CorvathAWS"},
        {118, "CorvathHyperv"},
        {119, "TrevanHyperv"},
        {120, "Virtual Edition Hyperv"},
        {121, "Lanthor OnPrem on Kvm"},
        {122, "Tarvex in GCP NextGen"},
        {123, "CorvathAzure"},
        {124, "Tarvex in AWS VEZA Large"},
    };
    // Physical models: the enumeration's value name without its prefix,
    // "_" as a blank.
    auto physical = [&](int32_t id) {
      // The descriptor returns null for a number the enumeration lacks; such a number gets no
      // entry.
      const auto* v = tarvex::configs::ClusterConfigProto_ProductModel_descriptor()->FindValueByNumber(id);
      if (v == nullptr) return;
      std::string name = v->name();
      const std::string prefix = "kProductModel";
      // For example, a value named kProductModelA_B becomes "A B".
      if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
      for (char& c : name) {
        if (c == '_') c = ' ';
      }
      (*m)[id] = name;
    };
    // 58 is skipped to keep its fixed name "Compute Node"; 15 and 17 end up without a name.
    for (int32_t id = 1; id <= 99; ++id) {
      if (id != 15 && id != 17 && id != 58) physical(id);
    }
    // Ends at 325 so that the fixed names of 326 to 329 survive. The assignment for 55 has to
    // follow the loops, since physical(55) may write the same key.
    for (int32_t id = 300; id <= 325; ++id) physical(id);
    // The appliance on the Nolvex chassis goes by the chassis's name.
    (*m)[55] = "Nolvex";
    return m;
  }();
  return *names;
}

const std::unordered_map<std::string, std::string>& NodeTypes() {
  static const auto* types = [] {
    auto* m = new std::unordered_map<std::string, std::string>();
    auto add = [&](const char* type, std::initializer_list<int32_t> ids) {
      for (int32_t id : ids) {
        auto it = Names().find(id);
        // Ids without a name are passed over. If two ids shared a name they would share one type,
        // the one added last.
        if (it != Names().end()) (*m)[it->second] = type;
      }
    };
    add("AllFlashNode", {328, 42, 43, 48, 49, 50, 51, 52, 53, 56, 64, 69, 72, 73, 75, 81, 85, 300, 303, 308, 318,
                         319, 320, 321});
    add("RoboNode", {329, 57, 60, 61, 62, 67, 68, 301, 302});
    add("AppNode", {58, 74, 311});
    add("DisaggregatedStorageNode", {63, 307});
    (*m)["Unknown Platform"] = "UnknownNode";
    return m;
  }();
  return *types;
}

}  // namespace

std::string GetProductModelName(int32_t productModel) {
  auto it = Names().find(productModel);
  return it == Names().end() ? "Unknown Platform" : it->second;
}

// "Unknown Platform" needs its own entry in the table, or it would fall through to "StorageNode"
// here.
std::string NodeTypeOfProductModelName(const std::string& displayName) {
  auto it = NodeTypes().find(displayName);
  return it == NodeTypes().end() ? "StorageNode" : it->second;
}

}  // namespace util::hal
