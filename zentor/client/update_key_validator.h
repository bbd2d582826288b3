// The type of a key's update validator, run by ClientInterface::UpdateKey
// before a write that would apply: it gets the key's current value (null
// when the key does not exist) and the proposed one, and returns the text
// of the rule the change breaks, empty when the change is accepted. A
// refused update reaches the caller as kUnauthorized and is not sent.
//
// Validators run on the thread that completes the update's look-up (the
// client's callback thread), without any client lock held.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex::zentor::client {

using UpdateKeyValidator = std::function<std::string(
    const std::shared_ptr<const ZeroCopyBuffer>& current_value,
    const std::shared_ptr<const ZeroCopyBuffer>& new_value)>;

}  // namespace tarvex::zentor::client
