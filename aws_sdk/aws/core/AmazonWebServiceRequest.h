#pragma once

#include <string>

#include "aws/core/http/URI.h"

namespace Aws {

// Base of every generated request.
class AmazonWebServiceRequest {
 public:
  virtual ~AmazonWebServiceRequest() = default;
  virtual const char* GetServiceRequestName() const = 0;
  // The body the request is sent with (query and JSON protocols).
  virtual std::string SerializePayload() const { return {}; }
  // Puts the serialized body into the query of uri (query protocols).
  virtual void DumpBodyToUrl(Http::URI& uri) const {}
};

}  // namespace Aws
