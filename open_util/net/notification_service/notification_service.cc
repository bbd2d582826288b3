#include "open_util/net/notification_service/notification_service.h"

#include <glog/logging.h>

namespace tarvex::net::notification_service {

NotificationServiceInterface* NotificationServiceSingleton::notification_service_ = nullptr;
std::atomic<int> NotificationServiceSingleton::is_initialized_{0};

void NotificationServiceSingleton::Init(
    const std::function<NotificationServiceInterface*()>& notification_service_creator) {
  CHECK(notification_service_creator);
  int expected = 0;
  if (!is_initialized_.compare_exchange_strong(expected, 1)) return;
  CHECK(!notification_service_);
  notification_service_ = notification_service_creator();
  CHECK(notification_service_);
}

void NotificationServiceSingleton::Reset() {
  int expected = 1;
  if (!is_initialized_.compare_exchange_strong(expected, 0)) return;
  CHECK(notification_service_);
  delete notification_service_;
  notification_service_ = nullptr;
}

}  // namespace tarvex::net::notification_service
