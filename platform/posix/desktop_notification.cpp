/*
 * Shows a desktop notification over the user's D-Bus session and, when a click caption is given
 * and the service offers actions, waits for the user's answer. ShowNotification subscribes to the
 * service's signals first, then sends Notify, and puts the returned id in a TWatch. AwaitAnswer
 * then drives the bus, whose handlers match signals against that id and record the answer.
 * Everything runs on the calling thread, which blocks for up to ClickWait in the click case.
 */
#include "platform/desktop_notification.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kObject[] = "/org/freedesktop/Notifications";
// The action key sent with the caption and compared in OnAction; both sides must use the same one.
// In the notification protocol this key stands for a click on the notification itself.
constexpr char kDefaultAction[] = "default";
constexpr uint8_t kUrgencyNormal = 1;
constexpr uint8_t kUrgencyCritical = 2;
constexpr int32_t kServerDefaultTimeout = -1;

// Frees the name and message sd-bus may have put in the error, on every way out of the scope.
struct TBusError {
  sd_bus_error Error = SD_BUS_ERROR_NULL;
  ~TBusError() { sd_bus_error_free(&Error); }
};

using TBus = std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)>;
using TMessage = std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)>;
using TSlot = std::unique_ptr<sd_bus_slot, sd_bus_slot* (*)(sd_bus_slot*)>;

// Prefers the service's own message; otherwise gives the number, turned positive because sd-bus
// returns negative errno values: -110 reads "error 110".
std::string Why(int result, const sd_bus_error& error) {
  if (error.message != nullptr) return error.message;
  return std::string("error ") + std::to_string(-result);
}

// Whether the service shows actions: one that does not would never answer a click.
bool OffersActions(sd_bus* bus) {
  TBusError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_call_method(bus, kService, kObject, kService, "GetCapabilities", &error.Error, &raw,
                         "") < 0)
    return false;
  const TMessage reply(raw, sd_bus_message_unref);
  char** capabilities = nullptr;
  if (sd_bus_message_read_strv(reply.get(), &capabilities) < 0 || capabilities == nullptr)
    return false;
  bool actions = false;
  // The array and each string in it belong to the caller, so the loop runs to the end and frees
  // them even after "actions" was found.
  for (char** c = capabilities; *c; ++c) {
    actions = actions || std::strcmp(*c, "actions") == 0;
    free(*c);
  }
  free(capabilities);
  return actions;
}

// The answer to one notification, filled from the service's signals. Signals that come while
// Notify's reply is awaited are queued, and dispatched only once its id is known.
struct TWatch {
  uint32_t Id = 0;
  TNotificationAnswer Answer = TNotificationAnswer::None;
};

// Signals arrive for other programs' notifications too, hence the id check. The first answer
// stands: a click is commonly followed by a close signal, which must not turn Clicked into Closed.
void Heard(TWatch& watch, uint32_t id, TNotificationAnswer answer) {
  if (id == watch.Id && watch.Answer == TNotificationAnswer::None) watch.Answer = answer;
}

int OnAction(sd_bus_message* m, void* data, sd_bus_error*) {
  uint32_t id = 0;
  const char* key = nullptr;
  if (sd_bus_message_read(m, "us", &id, &key) >= 0 && std::strcmp(key, kDefaultAction) == 0)
    Heard(*static_cast<TWatch*>(data), id, TNotificationAnswer::Clicked);
  // Zero lets sd-bus go on to other handlers; a message that cannot be read is passed over in the
  // same way.
  return 0;
}

int OnClosed(sd_bus_message* m, void* data, sd_bus_error*) {
  uint32_t id = 0;
  uint32_t reason = 0;
  if (sd_bus_message_read(m, "uu", &id, &reason) >= 0)
    Heard(*static_cast<TWatch*>(data), id, TNotificationAnswer::Closed);
  return 0;
}

// Waits until the notification is answered or the time is up; a bus that goes away ends it.
void AwaitAnswer(sd_bus* bus, TWatch& watch, std::chrono::seconds wait) {
  // A fixed end on the steady clock: unrelated signals that wake the loop do not extend the wait,
  // nor do changes to the wall clock.
  const auto end = std::chrono::steady_clock::now() + wait;
  while (watch.Answer == TNotificationAnswer::None) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) return;
    // Something was handled and more may be queued, so process again before sleeping; waiting is
    // right only once nothing is left to process.
    if (processed > 0) continue;
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    if (sd_bus_wait(bus, static_cast<uint64_t>(us)) < 0) return;
  }
}

}  // namespace

bool ShowNotification(const TNotification& notification, std::string& why,
                      TNotificationAnswer* answer) {
  // Set before anything can fail, so the caller reads None on each early return.
  if (answer) *answer = TNotificationAnswer::None;
  sd_bus* raw = nullptr;
  const int opened = sd_bus_open_user(&raw);
  // Flushes and closes the connection on return. Declared before the slots and messages, it is
  // destroyed after them.
  const TBus bus(raw, sd_bus_flush_close_unref);
  if (opened < 0) {
    why = "no session bus to reach the desktop's notifications (error " + std::to_string(-opened) +
          ")";
    return false;
  }
  TWatch watch;
  // The service is asked about actions only when there is a caption to offer.
  const bool click = !notification.ClickCaption.empty() && OffersActions(bus.get());
  sd_bus_slot* actionSlot = nullptr;
  sd_bus_slot* closedSlot = nullptr;
  // Listening before the call, so no answer can come unheard.
  if (click) {
    sd_bus_match_signal(bus.get(), &actionSlot, nullptr, kObject, kService, "ActionInvoked",
                        OnAction, &watch);
    sd_bus_match_signal(bus.get(), &closedSlot, nullptr, kObject, kService, "NotificationClosed",
                        OnClosed, &watch);
  }
  // Declared after watch, so they are released first and no handler can be left pointing at a dead
  // TWatch.
  const TSlot action(actionSlot, sd_bus_slot_unref);
  const TSlot closed(closedSlot, sd_bus_slot_unref);

  sd_bus_message* rawCall = nullptr;
  int made = sd_bus_message_new_method_call(bus.get(), &rawCall, kService, kObject, kService,
                                            "Notify");
  const TMessage call(rawCall, sd_bus_message_unref);
  // Application name, id of a notification to replace (0 for a new one), icon, summary and body,
  // in the order Notify expects. Each append runs only while made is not negative, so the first
  // failure is the one reported.
  if (made >= 0)
    made = sd_bus_message_append(call.get(), "susss", "Stashwick", uint32_t{0}, "drive-harddisk",
                                 notification.Summary.c_str(), notification.Body.c_str());
  if (made >= 0 && click) {
    // Actions go as a flat list of key and caption pairs, so one action counts as 2 strings.
    made = sd_bus_message_append(call.get(), "as", 2, kDefaultAction,
                                 notification.ClickCaption.c_str());
  } else if (made >= 0) {
    made = sd_bus_message_append(call.get(), "as", 0);
  }
  // One hint, the urgency as a byte in a variant, then the timeout: 0 keeps an urgent notification
  // until it is dismissed, -1 leaves the time to the service.
  if (made >= 0)
    made = sd_bus_message_append(call.get(), "a{sv}i", 1, "urgency", "y",
                                 notification.Urgent ? kUrgencyCritical : kUrgencyNormal,
                                 notification.Urgent ? 0 : kServerDefaultTimeout);
  if (made < 0) {
    why = "the notification cannot be put together (error " + std::to_string(-made) + ")";
    return false;
  }
  TBusError error;
  sd_bus_message* rawReply = nullptr;
  const int called = sd_bus_call(bus.get(), call.get(), 0, &error.Error, &rawReply);
  const TMessage reply(rawReply, sd_bus_message_unref);
  if (called < 0) {
    why = "the desktop's notification service did not take it: " + Why(called, error.Error);
    return false;
  }
  // The signals queued so far are matched against this id, so it must be stored before AwaitAnswer
  // processes them. A reply without a usable id skips the wait but still counts as shown.
  if (click && sd_bus_message_read(reply.get(), "u", &watch.Id) >= 0 && watch.Id != 0) {
    AwaitAnswer(bus.get(), watch, notification.ClickWait);
    if (answer) *answer = watch.Answer;
  }
  return true;
}

}  // namespace platform
