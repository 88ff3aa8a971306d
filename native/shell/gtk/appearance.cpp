// The desktop's light or dark choice as the settings portal publishes it (org.freedesktop.appearance
// color-scheme: 0 no preference, 1 dark, 2 light), at start and whenever it changes, applied to
// GTK's prefer-dark setting, from which WebKit answers the page's prefers-color-scheme. Without a
// portal, or with no preference, the GTK theme's own choice stands.
#include <optional>

#include "internal.hpp"

namespace shell::gtk {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

gboolean g_theme_prefers_dark = FALSE;  // the setting as GTK found it, for "no preference"

using Variant = GOwned<GVariant, g_variant_unref>;

// The portal's older Read answers the value inside a second variant.
std::optional<guint32> scheme_of(GVariant* value) {
  Variant v = Variant::adopt(g_variant_ref(value));
  while (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v = Variant::adopt(g_variant_get_variant(v.get()));
  if (!g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(v.get());
}

void apply(guint32 scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const gboolean dark = scheme == 1 ? TRUE : (scheme == 2 ? FALSE : g_theme_prefers_dark);
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  GErrorOwner err;
  auto answer = Variant::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, err.out()));
  if (!answer) return;  // no portal, or one without the key: the theme decides
  auto value = Variant::adopt(g_variant_get_child_value(answer.get(), 0));
  if (auto scheme = scheme_of(value.get())) apply(*scheme);
}

void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  auto owned = Variant::adopt(value);
  if (g_strcmp0(space, kAppearance) != 0 || g_strcmp0(key, kColorScheme) != 0) return;
  if (auto scheme = scheme_of(owned.get())) apply(*scheme);
}

}  // namespace

void follow_portal_color_scheme() {
  static bool following = false;
  if (following) return;
  GErrorOwner err;
  // The process's shared connection: kept for the program's life, as the subscription is.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out());
  if (!bus) return;
  following = true;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &g_theme_prefers_dark, nullptr);
  g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr);
  // Asked without waiting: a portal that starts slowly must not hold the window back.
  g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kAppearance, kColorScheme),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, nullptr);
}

}  // namespace shell::gtk
