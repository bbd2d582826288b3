// The chassis-model catalogue as far as the configuration layer reads it.
#ifndef UTIL_HAL_CHASSIS_H_
#define UTIL_HAL_CHASSIS_H_

#include <cstdint>
#include <string>

namespace util::hal {

// Node slots of a chassis model; 1 (and an error line) for a model the
// catalogue lacks.
uint32_t GetMaxNodeSlotsForChassis(const std::string& model);

}  // namespace util::hal

#endif  // UTIL_HAL_CHASSIS_H_
