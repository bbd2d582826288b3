// Cipher suites through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cipher_test {
namespace {

constexpr char kCiphers[] = "/v2/security/ciphers";
constexpr char kObjectStore[] = "/v2/security/object-store-ciphers";

constexpr char kReply[] =
    R"({"enabledCiphers":["TLS_RSA_WITH_AES_128_CBC_SHA","TLS_RSA_WITH_AES_256_CBC_SHA"],"disabledCiphers":[]})";
constexpr char kText[] =
    "ENABLED CIPHERS               : [TLS_RSA_WITH_AES_128_CBC_SHA TLS_RSA_WITH_AES_256_CBC_SHA]\n"
    "DISABLED CIPHERS              : []\n";

class CipherTest : public cluster_test::ExchangeTest {};

TEST_F(CipherTest, BothSetsListedAndChanged) {
  Check({
      {"list", {"cipher", "list"}, "GET", kCiphers, kReply, "", kText},
      {"list without sets", {"cipher", "ls"}, "GET", kCiphers, "{}", "",
       "ENABLED CIPHERS               : []\nDISABLED CIPHERS              : []\n"},
      {"list as json", {"cipher", "ls"}, "GET", kCiphers, kReply, "", std::string(kReply) + "\n", 0, {"-output=json"}},
      {"object store list", {"cipher", "list-object-store-ciphers"}, "GET", kObjectStore, kReply, "", kText},
      {"update trims and keeps order", {"cipher", "edit", "enable=false", "ciphers= B , A,,C "}, "POST", kCiphers,
       kReply, R"({"enable":false,"ciphers":["B","A","C"]})", kText},
      {"object store update", {"cipher", "update-object-store-ciphers", "enable=true", "ciphers=A,A"}, "POST",
       kObjectStore, kReply, R"({"enable":true,"ciphers":["A","A"]})", kText},
      {"only separators", {"cipher", "update", "enable=true", "ciphers=, ,"}, "POST", kCiphers, kReply,
       R"({"enable":true,"ciphers":[]})", kText},
      {"unknown name refused by the service", {"cipher", "update", "enable=true", "ciphers=NOPE"}, "POST", kCiphers,
       "Invalid cipher NOPE", "?", "Error: Invalid cipher NOPE\n", 1, {}, 400},
      {"enable has no bare form", {"cipher", "update", "enable", "ciphers=A"}, "", "", "", "",
       "Error: Input param: enable does not contain valid separator: '='", 1, {}, 200, true},
      {"ciphers required", {"cipher", "update", "enable=true"}, "", "", "", "",
       "Error: Required parameter: ciphers is missing.", 1, {}, 200, true},
  });
}

}  // namespace
}  // namespace cipher_test
