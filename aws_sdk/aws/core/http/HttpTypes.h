/*
 * Names the HTTP methods and URI schemes shared by requests, URIs and client settings.
 */
#pragma once

#include <string>

namespace Aws {
namespace Http {

enum class HttpMethod { HTTP_GET, HTTP_POST, HTTP_DELETE, HTTP_PUT, HTTP_HEAD, HTTP_PATCH };
enum class Scheme { HTTP, HTTPS };

const char* HttpMethodName(HttpMethod m);
const char* SchemeName(Scheme s);

}  // namespace Http
}  // namespace Aws
