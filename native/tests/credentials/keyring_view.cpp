#include "keyring_view.hpp"

#include <signal.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "libsecret_schema.hpp"
#include "shell/gobject.hpp"

namespace norvel::credentials::testing {

namespace {

struct TableUnref { void operator()(GHashTable* t) const { g_hash_table_unref(t); } };

struct Search {
  std::string service_name;
  shell::GRef<SecretService> service;
  std::unique_ptr<GHashTable, TableUnref> attributes{g_hash_table_new(g_str_hash, g_str_equal)};
  shell::GObjectList items;

  Search(std::string_view name, int flags) : service_name(name) {
    shell::GErrorOwner error;
    service = shell::GRef<SecretService>::adopt(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service) throw std::runtime_error(error ? error.text() : "no secret service");
    g_hash_table_insert(attributes.get(), const_cast<char*>(shell::libsecret::kServiceAttribute),
                        service_name.data());
    items = shell::GObjectList::adopt(secret_service_search_sync(service.get(), shell::libsecret::search_schema(),
                                                                 attributes.get(), static_cast<SecretSearchFlags>(flags),
                                                                 nullptr, error.out()));
    if (error) throw std::runtime_error(error.text());
  }
};

}  // namespace

std::map<std::string, std::string> keyring_entries(std::string_view service) {
  Search search(service, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  std::map<std::string, std::string> out;
  for (GList* l = search.items.get(); l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    GHashTable* attrs = secret_item_get_attributes(item);
    const auto* entry = static_cast<const char*>(g_hash_table_lookup(attrs, shell::libsecret::kEntryAttribute));
    SecretValue* value = secret_item_get_secret(item);
    gsize length = 0;
    const gchar* bytes = value ? secret_value_get(value, &length) : "";
    if (!out.emplace(entry ? entry : "", std::string(bytes, length)).second)
      throw std::runtime_error(std::string("two keyring items for one entry: ") + (entry ? entry : ""));
    if (value) secret_value_unref(value);
    g_hash_table_unref(attrs);
  }
  return out;
}

void keyring_wipe(std::string_view service) {
  Search search(service, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  for (GList* l = search.items.get(); l; l = l->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &error))
      throw std::runtime_error(error ? error->message : "delete failed");
  }
}

bool keyring_lock() {
  shell::GErrorOwner error;
  auto service = shell::GRef<SecretService>::adopt(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (!service) return false;
  shell::GErrorOwner lookup;
  auto collection = shell::GRef<SecretCollection>::adopt(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, lookup.out()));
  if (!collection) return false;
  GList objects{collection.get(), nullptr, nullptr};
  shell::GErrorOwner locked;
  return secret_service_lock_sync(service.get(), &objects, nullptr, nullptr, locked.out()) == TRUE;
}

namespace {

// The process that owns the Secret Service's name on the session bus, or 0.
guint32 secret_service_owner() {
  shell::GErrorOwner error;
  auto bus = shell::GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return 0;
  GVariant* answer = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", "org.freedesktop.secrets"), reinterpret_cast<const GVariantType*>("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  if (!answer) return 0;
  guint32 pid = 0;
  g_variant_get(answer, "(u)", &pid);
  g_variant_unref(answer);
  return pid;
}

bool wait_for(const std::function<bool()>& until) {
  for (int i = 0; i < 400; ++i) {
    if (until()) return true;
    g_usleep(50000);
  }
  return false;
}

}  // namespace

bool keyring_restart(const std::optional<std::string>& password) {
  const guint32 old = secret_service_owner();
  if (old == 0 || ::kill(static_cast<pid_t>(old), SIGTERM) != 0) return false;
  if (!wait_for([] { return secret_service_owner() == 0; })) return false;
  secret_service_disconnect();
  const std::string command = std::string("gnome-keyring-daemon --daemonize --components=secrets") +
                              (password ? " --unlock" : "") + " >/dev/null";
  FILE* daemon = ::popen(command.c_str(), "w");
  if (!daemon) return false;
  if (password) std::fwrite(password->data(), 1, password->size(), daemon);
  if (::pclose(daemon) != 0) return false;
  return wait_for([] { return secret_service_owner() != 0; });
}

}  // namespace norvel::credentials::testing
