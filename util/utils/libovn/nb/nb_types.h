// The OVN northbound model's fixed parts: table descriptors, the logical
// switch port address, and the model's error values.
#ifndef UTIL_UTILS_LIBOVN_NB_NB_TYPES_H_
#define UTIL_UTILS_LIBOVN_NB_NB_TYPES_H_

#include <any>
#include <functional>
#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/libovs/db/db.h"

namespace util::utils::libovn::nb {

namespace db = util::utils::libovs::db;

using TableName = std::string;

enum class ColumnKind { kScalar, kOptional, kSet, kMap };

// One column: its field, its database name, and the OVSDB atomic types of
// its key (and value, for a map) with the referenced table of a "uuid".
struct Column {
  std::string field;
  std::string column;
  ColumnKind kind;
  std::string key_type;
  std::string key_ref_table;
  std::string value_type;
  std::string value_ref_table;
  std::string cxx_type;
};

// The run-time descriptor of a row record.
struct Table {
  TableName name;
  std::string record;
  std::vector<Column> columns;
  std::function<std::any()> make;  // an empty row
  bool root = false;
  std::vector<std::vector<std::string>> indexes;
  bool singleton = false;
  int max_rows = 0;  // 0: no limit
};

// A logical switch port address: a MAC and IP addresses, or a word such as
// "router" or "unknown".
struct LogicalSwitchPortAddress : std::string {
  using std::string::string;
  LogicalSwitchPortAddress() = default;
  LogicalSwitchPortAddress(std::string s) : std::string(std::move(s)) {}
  // The first field; empty for an empty or blank address.
  std::string MACAddress() const;
  std::vector<std::string> IPAddresses() const;
};

struct NotImplementedTag {};
const util::errors::Error& ErrNotImplemented();
const util::errors::Error& ErrUnknownTableName();
const util::errors::Error& ErrUnknownColumnName();
// The OVSDB layer's own value.
const util::errors::Error& ErrUnexpectedColumnFormat();

}  // namespace util::utils::libovn::nb

#endif  // UTIL_UTILS_LIBOVN_NB_NB_TYPES_H_
