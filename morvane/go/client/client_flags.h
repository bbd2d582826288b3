// Settings of the backup engine's client and the patterns that find secret
// and bulky fields in the text form of its messages.
#ifndef MORVANE_GO_CLIENT_CLIENT_FLAGS_H_
#define MORVANE_GO_CLIENT_CLIENT_FLAGS_H_

#include <memory>

namespace re2 {
class RE2;
}

namespace tarvex::morvane::go::client {

struct ClientPatterns {
  std::unique_ptr<re2::RE2> passwordRegex, privateKeyRegex, passphraseRegex, awsSecretAccessKeyRegex;
  std::unique_ptr<re2::RE2> vyxDynamicRegisterRegex, vyxDynamicBackupRegex, vyxDynamicRestoreRegex;
};
// Compiled on first use, so that start-up does not pay for them.
const ClientPatterns& Patterns();

// Registers the settings; once.
void InitMorvaneClient();

}  // namespace tarvex::morvane::go::client

#endif  // MORVANE_GO_CLIENT_CLIENT_FLAGS_H_
