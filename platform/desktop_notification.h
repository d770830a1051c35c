// A message through the desktop's notification service (org.freedesktop.Notifications on the
// user's session bus), for runs nobody watches; optionally with a click that answers it.
// Thread-safe: one bus connection per call.
#pragma once

#include <chrono>
#include <string>

namespace platform {

struct TNotification {
  std::string Summary;
  std::string Body;
  bool Urgent = false;  // a failure: stays until the user dismisses it
  // When set and the service offers actions: the caption of the notification's default
  // action (a click on it), and how long to wait for the click.
  std::string ClickCaption;
  std::chrono::seconds ClickWait{0};
};

enum class TNotificationAnswer {
  None,     // no action offered, or no answer within the wait
  Clicked,  // the user clicked it (its default action)
  Closed,   // it was dismissed, or expired
};

// True when the service took it; false with why when there is no session bus or service.
// With a click caption, waits for the user's answer (in answer when given).
bool ShowNotification(const TNotification& notification, std::string& why,
                      TNotificationAnswer* answer = nullptr);

}  // namespace platform
