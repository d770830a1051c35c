#include "platform/desktop_notification.h"

namespace platform {

bool ShowNotification(const TNotification&, std::string& why, TNotificationAnswer* answer) {
  if (answer != nullptr) *answer = TNotificationAnswer::None;
  why = "desktop notifications are not supported on this system yet";
  return false;
}

}  // namespace platform
