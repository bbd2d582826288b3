// A key as an encryption-pair provider hands it out: the name under which
// the peer finds the key, and the encryptor for it.
#pragma once

#include <memory>
#include <string>

#include "open_util/base/aes_encryptor_interface.h"

namespace tarvex {

struct EncryptionPair {
  std::string key_locator;
  AESEncryptorInterface::Ptr encryptor;
};

}  // namespace tarvex
