// The node's product-model file (product_model.json), the optional database
// file product_model_db.json, the catalogue's settings and the paths of the
// disk-tier and disk-configuration files.
#ifndef UTIL_HAL_PRODUCT_FUNCTIONS_H_
#define UTIL_HAL_PRODUCT_FUNCTIONS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "util/errors/error.h"
#include "util/hal/hardware_models.rec.h"

namespace util::hal {

using util::errors::Error;
using util::errors::Result;

// Writes the identity of the id to product_model.json (null when no row has
// it): always with override, else only when the file is missing. A failure
// to write is fatal.
void CreateProductModelIDFile(uint32_t modelID, bool override);
// The identity of mock_product_model_id when set, else product_model.json as
// read (unchecked).
Result<ProductModelIDDef> GetProductModelIdDefFromJsonFile();
// The first row of the chosen database with that id; none otherwise.
const ProductModelDef* GetProductModelDefForId(uint32_t modelID);
// The row of the id in product_model.json; no identification runs here.
Result<const ProductModelDef*> GetCurrentProductModelDef();

std::string GetDiskTierJsonFilePath();
std::string GetDiskConfigJsonFilePath();

// Logs which processes asked for the product-model file; changes nothing.
void printParentProcessDetails();

// The settings of the catalogue package.
bool DebugMode();
bool GenericProductModelTestMode();
// mock_product_model_id; -1 when unset.
int64_t MockProductModelId();
// Tests: sets mock_product_model_id (-1 makes it unset again).
void SetMockProductModelIdForTest(int64_t id);
bool EnableDiskTierVe();
// Registers the flags of the catalogue package (these, the product-model
// and the memory-limit flags); safe to call more than once. The readers
// register them too. max_hdd_ssd_ratio_ve is RegisterHalStartupFlags's.
void RegisterCatalogFlags();

}  // namespace util::hal

#endif  // UTIL_HAL_PRODUCT_FUNCTIONS_H_
