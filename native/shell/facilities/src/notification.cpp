// "plugin:notification|…" over the desktop notification service (libnotify); the sender is the
// application identifier. The desktop has no per-program permission: it is always granted.
#include <libnotify/notify.h>

#include "shell/gobject.hpp"
#include "support.hpp"

namespace shell::facilities {

namespace {

std::mutex& notify_mutex() {
  // `show` holds this lock for its whole run, D-Bus round trip included, so notifications sent
  // from several detached threads are shown one at a time.
  static std::mutex m;  // libnotify keeps process-wide state and is not thread-safe
  return m;
}

// D-Bus's reasons are English and name its internals: the cause said in French, with the
// error's name as the detail.
std::string why_not_shown(const GError* error) {
  // No GError although the show failed: the only cause given is that no service answered.
  if (!error) return "aucun service de notifications ne répond sur ce bureau";
  const GChars name(g_dbus_error_get_remote_error(error));
  const std::string remote = name.str();
  // The checks go from the most specific to the least: missing service, timeouts (a remote NoReply
  // or a local GIO timeout), failure to start the service, then any other named remote error; an
  // error with an empty name falls through to the last line.
  if (remote == "org.freedesktop.DBus.Error.ServiceUnknown" || remote == "org.freedesktop.DBus.Error.NameHasNoOwner")
    return "aucun service de notifications n’est présent sur ce bureau (" + remote + ")";
  if (remote == "org.freedesktop.DBus.Error.NoReply" || remote == "org.freedesktop.DBus.Error.Timeout" ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return "le service de notifications n’a pas répondu à temps" + (remote.empty() ? "" : " (" + remote + ")");
  // For example "org.freedesktop.DBus.Error.Spawn.ExecFailed" ends here, with its full name in
  // parentheses.
  if (remote.starts_with("org.freedesktop.DBus.Error.Spawn."))
    return "le service de notifications du bureau n’a pas pu démarrer (" + remote + ")";
  if (!remote.empty()) return "le service de notifications l’a refusée (" + remote + ")";
  return "le service de notifications est injoignable";
}

Result<void> show(const std::string& app_id, const std::string& title, const std::string& body, bool silent) {
  std::lock_guard lock(notify_mutex());
  // The first call sets libnotify up under the application identifier; later calls find it already
  // set up, and a failed setup is tried again at the next call.
  if (!notify_is_initted() && !notify_init(app_id.c_str()))
    return Err{"Les notifications du bureau ne sont pas disponibles."};
  auto n = GRef<NotifyNotification>::adopt(
      notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr));
  if (!n) return Err{"La notification n’a pas pu être préparée."};
  // The desktop-entry hint is the application identifier, which ties the notification to that
  // sender.
  notify_notification_set_hint(n.get(), "desktop-entry", g_variant_new_string(app_id.c_str()));
  // The sound is suppressed only when asked; otherwise the hint is left out and the service's
  // default applies.
  if (silent) notify_notification_set_hint(n.get(), "suppress-sound", g_variant_new_boolean(TRUE));
  GErrorOwner error;
  if (!notify_notification_show(n.get(), error.out()))
    return Err{"La notification n’a pas pu être affichée : " + why_not_shown(error.get()) + "."};
  return {};
}

class NotificationFacility final : public TableFacility {
 public:
  NotificationFacility() : TableFacility("notification") {
    // Every permission query answers granted without asking anything.
    on_sync("is_permission_granted", [](FacilityCall&, App&) -> Result<Json> { return Json(true); });
    on_sync("request_permission", [](FacilityCall&, App&) -> Result<Json> { return Json("granted"); });
    on_sync("permission_state", [](FacilityCall&, App&) -> Result<Json> { return Json("granted"); });
    on_sync("check_permissions", [](FacilityCall&, App&) -> Result<Json> { return Json("granted"); });
    on("notify", [](FacilityCall& call, App& app) {
      SHELL_TRY_REPLY(const Json* options, arg_value(call, "options"));
      if (!options->is_object())
        return call.reply.error(invalid_argument_text(call.name, "options", "un objet attendu"));
      SHELL_TRY_REPLY(auto title, opt_string(call, *options, "title"));
      SHELL_TRY_REPLY(auto body, opt_string(call, *options, "body"));
      SHELL_TRY_REPLY(auto silent, opt_bool(call, *options, "silent"));
      // Arguments are checked on the calling thread, so a bad call is answered at once; only valid
      // ones are detached, with their values copied into the lambda. For example, {"title":
      // "Salut"} gives an empty body and silent false.
      if (!title || title->empty())
        return call.reply.error(invalid_argument_text(call.name, "title", "un texte non vide attendu"));
      // Showing is a D-Bus round trip: off the UI thread.
      answer_detached(call, [id = app.context().identifier, t = *title, b = body.value_or(""),
                             s = silent.value_or(false)]() -> Result<Json> {
        SHELL_TRY_VOID(show(id, t, b, s));
        return Json(nullptr);
      });
    });
    // Channels, pending and active lists, actions: mobile systems only.
    unsupported({"batch", "cancel", "create_channel", "delete_channel", "get_active", "get_pending", "list_channels",
                 "register_action_types", "register_listener", "remove_active", "show"});
  }
};

}  // namespace

std::unique_ptr<Facility> notification_facility() { return std::make_unique<NotificationFacility>(); }

}  // namespace shell::facilities
