// Which catalogue row stands for the node: read from product_model.json, or
// identified from the node's baseboard, data disks, processors and memory
// (with generic node types as the fallback) and then cached there, with
// hardware.json written beside it.
#ifndef UTIL_HAL_PRODUCT_IDENTIFICATION_H_
#define UTIL_HAL_PRODUCT_IDENTIFICATION_H_

#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/hal/hardware_models.rec.h"
#include "util/utils/disk_utils.h"
#include "util/utils/dmi_records.rec.h"

namespace util::hal {

// The node's product model (fatal when it cannot be read) and its kind.
uint32_t GetCurrentProductModelID();
bool IsVirtualPlatform();
// Generic physical models 58 and 326 to 329: of an id, of the node.
bool IsGenericPhysicalModel(uint32_t id);
bool IsGenericPhysicalPlatform();
// The baseboard is one of the maker's appliance boards.
bool IsTarvexBaseboard();

using util::errors::Error;
using util::errors::Result;

// The identities of candidate rows, in order; entries may repeat.
using ProductModelCandidates = std::vector<const ProductModelIDDef*>;

// The cached identity; identifies the node when the file cannot be read.
Result<ProductModelIDDef> GetCurrentProductModel();
// Identifies the node unless a known model is cached; true when it wrote
// product_model.json and hardware.json.
bool UpdateCachedProductModel();
// Fatal when several rows fit.
const ProductModelIDDef* lookupProductModel();

ProductModelCandidates lookupProductModelFromBaseboardInfo(const ProductModelDB& db);
ProductModelCandidates lookupProductModelFromDiskInfo(const ProductModelDB& db, const ProductModelCandidates& in);
ProductModelCandidates lookupProductModelFromProcessorInfo(const ProductModelDB& db, const ProductModelCandidates& in);
ProductModelCandidates lookupProductModelFromMemInfo(const ProductModelDB& db, const ProductModelCandidates& in);

bool isProductInModelIdVec(const ProductModelDef& row, const ProductModelCandidates& in);
bool isDiskCompatibleInCapacity(const util::utils::AttachedDiskInfo& node, const AttachedDiskModelInfoDef* config);
bool processorInfoInProcessorModels(const util::utils::ProcessorInfo& info, const ProcessorModelInfoDef& config);
bool memInfoInMemModels(const util::utils::MemInfo& info, const MemModelInfoDef& config);

bool validateAppNodeConfiguration();
bool validateRoboNodeConfiguration();
bool validateAllFlashNodeConfiguration();
bool validateDenseStorageNodeConfiguration();
bool validateGeneralStorageNodeConfiguration();

// The candidates on standard output under a header.
void PrintProductModels(const std::string& header, const ProductModelCandidates& candidates);

}  // namespace util::hal

#endif  // UTIL_HAL_PRODUCT_IDENTIFICATION_H_
