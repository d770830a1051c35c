// A desktop notification service for tests: owns org.freedesktop.Notifications on the
// session bus it is given, offers actions, appends each Notify call to LOG as
// "urgency<TAB>summary<TAB>body<TAB>actions" (actions as "key=caption,..."), and touches READY
// once it owns the name. Each notification is closed at once (as dismissed) or, with
// "click", first clicked: its "default" action invoked.
//   fake_notifications LOG READY [click]
#include <systemd/sd-bus.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// main publishes one object on the user's bus and then loops; sd_bus_process hands each incoming
// call to Notify or GetCapabilities through kVtable. Notify logs the call, replies with a fresh id
// and then emits the signals that refer to that id.
constexpr char kObject[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

// main sets the log path and click mode before the loop starts. Handlers run inside that loop on
// the same thread, so no lock is needed.
std::string g_log;
bool g_click = false;
uint32_t g_last_id = 0;

int Notify(sd_bus_message* m, void*, sd_bus_error*) {
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  uint32_t replaces = 0;
  // Reading moves a cursor through the message, so the arguments must be taken in signature order:
  // these five, then the actions, then the hints.
  if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0) return -1;
  std::string actions;
  if (sd_bus_message_enter_container(m, 'a', "s") >= 0) {
    const char* key = nullptr;
    const char* caption = nullptr;
    // The array is flat, with keys and captions alternating: "default", "Open" is logged as
    // default=Open.
    while (sd_bus_message_read(m, "s", &key) > 0 && sd_bus_message_read(m, "s", &caption) > 0)
      actions += (actions.empty() ? "" : ",") + std::string(key) + "=" + caption;
    sd_bus_message_exit_container(m);
  }
  // This value is logged when the caller sends no urgency hint.
  uint8_t urgency = 1;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      if (std::string(key) == "urgency") {
        sd_bus_message_read(m, "v", "y", &urgency);
      } else {
        // A value that is not wanted must still be consumed, or the entry could not be closed and
        // the next one read.
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
  }
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the caller gets its reply.
  std::ofstream(g_log, std::ios::app) << int(urgency) << "\t" << summary << "\t" << body << "\t"
                                      << actions << "\n";
  const uint32_t id = ++g_last_id;
  // The reply goes out before the signals, so the caller knows the id when they arrive.
  const int replied = sd_bus_reply_method_return(m, "u", id);
  sd_bus* bus = sd_bus_message_get_bus(m);
  if (g_click && !actions.empty())
    sd_bus_emit_signal(bus, kObject, kInterface, "ActionInvoked", "us", id, "default");
  sd_bus_emit_signal(bus, kObject, kInterface, "NotificationClosed", "uu", id, uint32_t{2});
  return replied;
}

int GetCapabilities(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "as", 2, "actions", "body");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", Notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCapabilities", "", "as", GetCapabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "click")) return 64;
  g_log = argv[1];
  g_click = argc == 4;
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  sd_bus_slot* slot = nullptr;
  // The object is registered before the name is requested, so whoever finds the name owned can
  // already call it.
  if (sd_bus_add_object_vtable(bus, &slot, kObject, kInterface, kVtable, nullptr) < 0 ||
      sd_bus_request_name(bus, kInterface, 0) < 0)
    return 1;
  std::ofstream(argv[2]) << "ready\n";
  for (;;) {
    // A positive result means that something was processed and more may be queued; waiting is
    // right only after 0.
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
