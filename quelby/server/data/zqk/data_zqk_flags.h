// Settings and the proxy route table of the management service's SaaS
// data module.
#ifndef QUELBY_SERVER_DATA_ZQK_DATA_ZQK_FLAGS_H_
#define QUELBY_SERVER_DATA_ZQK_DATA_ZQK_FLAGS_H_

#include <map>
#include <string>

namespace quelby::server::data::zqk {

// Request path prefix -> target base URL.
const std::map<std::string, std::string>& proxyRedirectMap();

// Registers the settings and builds the table; once.
void InitDataZqk();

}  // namespace quelby::server::data::zqk

#endif  // QUELBY_SERVER_DATA_ZQK_DATA_ZQK_FLAGS_H_
