// Display names and node types of the product models.
#ifndef UTIL_HAL_PRODUCT_MODEL_H_
#define UTIL_HAL_PRODUCT_MODEL_H_

#include <cstdint>
#include <string>

namespace util::hal {

// The display name of a product-model value; "Unknown Platform" for a
// value without one (0 among them).
std::string GetProductModelName(int32_t productModel);
// The node type of a display name: "AllFlashNode", "RoboNode", "AppNode",
// "DisaggregatedStorageNode", "UnknownNode" or "StorageNode".
std::string NodeTypeOfProductModelName(const std::string& displayName);

}  // namespace util::hal

#endif  // UTIL_HAL_PRODUCT_MODEL_H_
