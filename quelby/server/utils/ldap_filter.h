// Texts of LDAP searches: a domain's base DN and values escaped for filters.
#ifndef QUELBY_SERVER_UTILS_LDAP_FILTER_H_
#define QUELBY_SERVER_UTILS_LDAP_FILTER_H_

#include <string>

namespace quelby::server::utils {

// "dc=" and each dot-separated label, joined by commas (empty labels kept).
std::string getAdBaseDN(const std::string& domain);
// The text with * ( ) \ / | < > = ~ & and NUL as a backslash and two
// lower-case hex digits (RFC 4515); a byte that does not start valid UTF-8
// becomes U+FFFD.
std::string EscapeSpecialLdapSearchCharacters(const std::string& text);

}  // namespace quelby::server::utils

#endif  // QUELBY_SERVER_UTILS_LDAP_FILTER_H_
