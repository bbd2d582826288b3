// The process's notification service as ProtoRpc sees it, reached through a
// singleton that a program fills once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/notification_service/notification_service.pb.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::net::notification_service {

class NotificationServiceInterface {
 public:
  using Listener = std::function<void(ZeroCopyBuffer::PtrConst notification)>;
  virtual ~NotificationServiceInterface() = default;
  virtual void Start() {}
  virtual int64_t AddListener(const EntityIdProto& id, Listener listener) = 0;
  virtual void RemoveListener(int64_t listener_id) = 0;
  virtual void SendNotification(const EntityIdProto& id,
                                std::shared_ptr<const TcpEndpoint> destination,
                                std::shared_ptr<void> unused, std::function<void()> done) = 0;
  virtual int GetListenPort() = 0;
};

class NotificationServiceSingleton {
 public:
  static void Init(
      const std::function<NotificationServiceInterface*()>& notification_service_creator);
  static void Reset();

  static NotificationServiceInterface* notification_service_;

 private:
  static std::atomic<int> is_initialized_;
};

}  // namespace tarvex::net::notification_service
