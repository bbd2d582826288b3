// The host part of a URL built from an address or a name.
#pragma once

#include <string>
#include <string_view>

namespace util::utils {

// A canonical IPv4 address without colons as it stands; any other IP address
// in brackets as written ("fe80::1" and "[fe80::1]" both give "[fe80::1]",
// "::ffff:1.2.3.4" gives "[::ffff:1.2.3.4]"); anything else (host names,
// "010.1.1.1", zoned addresses) unchanged.
std::string PrepareIpForUrlFormatting(std::string_view host);

}  // namespace util::utils
