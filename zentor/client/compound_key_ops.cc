// The operations ClientInterface builds itself on LookupKey and
// UpdateKeyInl: the validator-aware UpdateKey, the validator registry, and
// the default AtomicIncrement and TransformKey (look up, compute, write back
// with compare-and-set, start over on kStale). Their completions run on
// the thread where LookupKey and UpdateKey report (the client's callback
// thread) and are muted with the interface: once the client is being
// destroyed, a pending compound operation stops silently.
//
// The default AtomicIncrement and TransformKey have no error channel: an
// update refused for another reason than kStale (kUnauthorized for a
// tenant's client, or a validator's refusal), or a stored value that is no
// 8-byte counter, is logged at ERROR and the callback is not called.
#include <glog/logging.h>

#include "zentor/base/error.h"
#include "zentor/base/utils.h"
#include "zentor/client/client_interface.h"

namespace tarvex::zentor::client {

namespace {

// Sizes are compared first, so buffers of different length are told apart without fetching their
// bytes. Both buffers must be non-null; TransformKey tests current before it calls this.
bool SameBytes(const ClientInterface::Buffer& a, const ClientInterface::Buffer& b) {
  return a->size() == b->size() &&
         a->MakeAccessor()->FetchString(-1) == b->MakeAccessor()->FetchString(-1);
}

ClientInterface::Buffer Counter(int64_t value) {
  auto buf = std::make_shared<ZeroCopyBuffer>(0);
  Utils::StoreInt64(value, buf);
  return buf;
}

}  // namespace

// A key takes one validator: a second registration for it, or an empty validator, ends the
// process.
void ClientInterface::RegisterUpdateKeyValidator(const std::string& key,
                                                 UpdateKeyValidator validator) {
  thread::ScopedSpinLocker l(&validator_lock_);
  CHECK(validator);
  CHECK(update_key_validators_.emplace(key, validator).second)
      << "Validator "
      << "already registered for key " << key;
}

// Without a validator the write goes straight to UpdateKeyInl. With one, the current value is
// looked up first so that the validator can compare old and new. The write still carries the
// caller's expected_version, so a change between lookup and write is left to the compare-and-set
// to catch.
void ClientInterface::UpdateKey(const std::string& key, Buffer value, int64_t expected_version,
                                ErrorCb done_cb, CASMode mode) {
  thread::ScopedSpinLocker l(&validator_lock_);
  auto it = update_key_validators_.find(key);
  if (it == update_key_validators_.end()) {
    UpdateKeyInl(key, std::move(value), expected_version, std::move(done_cb), mode);
    return;
  }
  // The validator is copied under the lock because the lookup completes after the lock is
  // released, and the lambda needs a copy of its own.
  UpdateKeyValidator validator = it->second;
  CHECK(validator);
  l.Unlock();
  LookupKeyCb looked_up = [this, key, value, expected_version, done_cb, mode, validator](
                              ErrorType err, Buffer current, int64_t current_version) {
    CHECK(err == ErrorProto::kNonExistent || err == ErrorProto::kNoError)
        << "Check failed: err == Error::kNonExistent || err == Error::kNoError ";
    // The validator is asked only when the looked-up state matches what the caller expects. With
    // expected_version 7 it runs if the key is at 7; if the key is at 8 the validator is skipped
    // and UpdateKeyInl decides the outcome. An expected_version of -1 matches a key that does not
    // exist.
    const bool applies = (err == ErrorProto::kNonExistent && expected_version == -1) ||
                         (err == ErrorProto::kNoError && current_version == expected_version);
    if (applies) {
      // A non-empty string is the reason for refusing; an empty one lets the write go on.
      const std::string refusal = validator(current, value);
      if (!refusal.empty()) {
        LOG(ERROR) << "Update of key " << key << " refused: " << refusal;
        done_cb(ErrorProto::kUnauthorized);
        return;
      }
    }
    UpdateKeyInl(key, value, expected_version, done_cb, mode);
  };
  // The lambda holds a bare this, so it must be wrapped before it is moved into LookupKey; the
  // muter is what stops it from running on a destroyed client.
  callback_muter_.Wrap(&looked_up);
  LookupKey(key, std::move(looked_up));
}

// Each round is a lookup followed by a conditional write. With 5 stored at version 3 and an
// increment of 2, it writes 7 expecting version 3. If another client has meanwhile stored 9 at
// version 4, the write comes back kStale, and the next round reads 9 and writes 11.
void ClientInterface::AtomicIncrement(const std::string& key, int64_t increment,
                                      std::function<void(int64_t)> callback) {
  LookupKeyCb looked_up = [this, key, increment, callback](ErrorType err, Buffer current,
                                                           int64_t version) {
    CHECK(err == ErrorProto::kNoError || err == ErrorProto::kNonExistent)
        << "Unexpected error " << Error::ToString(err);
    // A missing key counts as 0, so a first increment by 2 stores 2.
    int64_t counter = 0;
    if (err == ErrorProto::kNoError) {
      if (current->size() != sizeof(counter)) {
        LOG(ERROR) << "AtomicIncrement of key " << key << ": the value holds " << current->size()
                   << " bytes, not a counter; not incremented.";
        return;
      }
      Utils::ExtractInt64(current, &counter);
    }
    const int64_t new_value = counter + increment;
    ErrorCb written = [this, key, increment, callback, new_value](ErrorType err) {
      if (err == ErrorProto::kNoError) {
        callback(new_value);
      } else if (err == ErrorProto::kStale) {
        // Value and version are both out of date here, so the retry begins with a new lookup
        // instead of repeating the write.
        AtomicIncrement(key, increment, callback);
      } else {
        LOG(ERROR) << "AtomicIncrement of key " << key
                   << " refused: " << Error::ToString(err);
      }
    };
    callback_muter_.Wrap(&written);
    // Writing through UpdateKey and not UpdateKeyInl makes a validator registered for the key
    // apply to increments too.
    UpdateKey(key, Counter(new_value), version, std::move(written), kDefault);
  };
  callback_muter_.Wrap(&looked_up);
  LookupKey(key, std::move(looked_up));
}

void ClientInterface::TransformKey(const std::string& key, TransformKeyOperation::Type operation,
                                   Buffer parameter, std::function<void(Buffer)> callback) {
  LookupKeyCb looked_up = [this, key, operation, parameter, callback](
                              ErrorType err, Buffer current, int64_t version) {
    CHECK(err == ErrorProto::kNoError || err == ErrorProto::kNonExistent)
        << "Unexpected error " << Error::ToString(err);
    // The operation is examined only once the lookup has completed, so an unsupported one ends the
    // process then and not in the call itself.
    if (operation != TransformKeyOperation::kSetGreaterThanOrEqualTo) {
      LOG(FATAL) << "Invalid operation for TransformKey: "
                 << TransformKeyOperation::Type_Name(operation);
    }
    if (current && current->size() != sizeof(int64_t)) {
      LOG(ERROR) << "TransformKey of key " << key << ": the value holds " << current->size()
                 << " bytes, not a counter; not transformed.";
      return;
    }
    Buffer new_value = PerformSetGreaterThanOrEqualTo(current, parameter);
    // A stored value already at or above the floor needs no write: the callback gets it and the
    // key keeps its version. A missing key has no current buffer and is therefore written.
    if (current && SameBytes(current, new_value)) {
      callback(new_value);
      return;
    }
    ErrorCb written = [this, key, operation, parameter, callback, new_value](ErrorType err) {
      if (err == ErrorProto::kNoError) {
        callback(new_value);
      } else if (err == ErrorProto::kStale) {
        // The retry computes from the fresh value, so it may finish without a write if the other
        // writer has already reached the floor.
        TransformKey(key, operation, parameter, callback);
      } else {
        LOG(ERROR) << "TransformKey of key " << key << " refused: " << Error::ToString(err);
      }
    };
    callback_muter_.Wrap(&written);
    UpdateKey(key, new_value, version, std::move(written), kWriterWritesUniqueData);
  };
  callback_muter_.Wrap(&looked_up);
  LookupKey(key, std::move(looked_up));
}

// Returns the larger of the stored value and the floor: 3 with floor 5 gives 5, and 9 with floor 5
// gives 9. Without a stored value the floor itself is the result, even a negative one: floor -4
// gives -4, not 0.
ClientInterface::Buffer ClientInterface::PerformSetGreaterThanOrEqualTo(
    const Buffer& current, const Buffer& transformation_param) {
  CHECK(transformation_param);
  int64_t floor = 0;
  Utils::ExtractInt64(transformation_param, &floor);
  int64_t result = floor;
  if (current) {
    int64_t value = 0;
    Utils::ExtractInt64(current, &value);
    result = std::max(value, floor);
  }
  return Counter(result);
}

}  // namespace tarvex::zentor::client
