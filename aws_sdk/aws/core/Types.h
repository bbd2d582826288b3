#pragma once

// Common types of the AWS call layer.

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "aws/core/utils/Array.h"
#include "aws/core/utils/DateTime.h"

namespace Json {
class Value;
}

namespace Aws {

using String = std::string;
template <typename T>
using Vector = std::vector<T>;
template <typename K, typename V>
using Map = std::map<K, V>;
using IOStream = std::iostream;
using StringStream = std::stringstream;

// The result of an operation that answers nothing.
class NoResult {};

namespace Http {
class URI;
}

namespace Internal {
class XmlNode;
class XmlOut;
struct OperationCall;
struct CallResult;
using QueryParams = std::vector<std::pair<std::string, std::string>>;
}  // namespace Internal

}  // namespace Aws
