// The product-model catalogue: identities, the partition-scheme sets, the
// built-in product-model database and the lookups by product-model id.
// Rows are compiled-in constants; their records are made on first use.
#ifndef UTIL_HAL_PRODUCT_MODELS_H_
#define UTIL_HAL_PRODUCT_MODELS_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "util/errors/error.h"
#include "util/hal/data/catalog.gen.h"
#include "util/hal/hardware_models.rec.h"

namespace util::hal {

// A new identity: the display name and node type of the id; isVirtual as
// given.
ProductModelIDDef NewProductModelIDDef(int32_t id, bool isVirtual);

// The chassis of a row whose baseboard list holds the name (both trimmed),
// else the row's first chassis (logged at verbosity 1); none without chassis.
const ChassisModelInfoDef* GetChassisModelDef(const ProductModelDef& row, const std::string& baseboard);
// The first baseboard of the row with exactly that name; none otherwise.
const BaseboardModelInfoDef* GetBaseboardModelDef(const ProductModelDef& row, const std::string& baseboard);
// The first processor configuration of the row accepting that CPU version.
const ProcessorModelInfoDef* GetProcessorModelDef(const ProductModelDef& row, const std::string& cpuVersion);

// The records of the scheme and scheme-set row constants
// (kGenericDataDiskPartitionScheme, kPartitionSchemesGenericHybrid, ...).
const util::utils::DiskPartitionScheme& PartitionSchemeDef(int row);
const PartitionSchemesDef& PartitionSchemesSetDef(int row);

// The built-in database: 153 rows in lookup order.
const ProductModelDB& KProductModelDB();
// product_model_db.json in the database directory, as read.
util::errors::Result<std::unique_ptr<ProductModelDB>> GetProductModelDBFromJsonFile();
// The chosen database: product_model_db.json when it reads without error at
// the first call, else the built-in one; the choice lasts for the process.
const ProductModelDB& GetProductModelDB();
// The first row of the chosen database with that id, its identity or its
// partition-scheme set; none without one.
const ProductModelDef* GetProductModelDef(int32_t id);
const ProductModelIDDef* GetProductModelIDDef(int32_t id);
const PartitionSchemesDef* GetPartitionSchemesDef(int32_t id);
// Tests: forget the database choice.
void ResetProductModelDBForTest();

// Cluster service values reserved to the Corvath editions; empty.
const std::set<int32_t>& KCorvathExclusiveServiceNamesMap();

// The generic compute node's minimums (flags, registered on first read or
// by RegisterProductModelFlags).
void RegisterProductModelFlags();
uint64_t DefaultAppNodeMinimumSystemDiskSizeInByte();
int64_t DefaultAppNodeMinimumCpuCoreCount();
int64_t DefaultAppNodeMinimumMemorySizeInGB();

}  // namespace util::hal

#endif  // UTIL_HAL_PRODUCT_MODELS_H_
