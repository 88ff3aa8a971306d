// The system secret store over the Secret Service, through libsecret. Items carry two
// attributes, the service and the entry name; the secret travels as bytes, so nothing is cut
// at a NUL or re-encoded.
// The item paths API (search and read by object path) sits behind this acknowledgement.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <cstdio>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

#include "libsecret_schema.hpp"
#include "shell/gobject.hpp"
#include "shell/secret_store.hpp"

namespace shell {

namespace libsecret {

namespace {

SecretSchema make_schema(SecretSchemaFlags flags) {
  SecretSchema v{};
  v.name = "fr.norvelsuite.shell.Secret";
  v.flags = flags;
  v.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  v.attributes[1] = {kEntryAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return v;
}

}  // namespace

const SecretSchema* schema() {
  static const SecretSchema s = make_schema(SECRET_SCHEMA_NONE);
  return &s;
}

const SecretSchema* search_schema() {
  static const SecretSchema s = make_schema(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &s;
}

}  // namespace libsecret

namespace {

struct ValueUnref { void operator()(SecretValue* v) const { secret_value_unref(v); } };
struct TableUnref { void operator()(GHashTable* t) const { g_hash_table_unref(t); } };

using ServicePtr = GRef<SecretService>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ItemList = GObjectList;

constexpr const char* kLogDomain = "norvel-secret";

const char* kLockedText =
    "Le trousseau de clés du système est verrouillé. Déverrouillez-le, puis réessayez.";

const char* kUnreachableText = "Le trousseau de clés du système ne répond pas.";

// The user gets a French sentence by kind of failure, on screen; the library's own words (in
// English) are kept for whoever asks for them, with G_MESSAGES_DEBUG=norvel-secret.
Err store_error(const char* operation, const GError* e, const char* fallback = nullptr) {
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "secret store: %s failed: %s", operation,
        e ? e->message : "unknown error");
  if (e && e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED) return Err{kLockedText};
  if (e && e->domain == G_IO_ERROR && e->code == G_IO_ERROR_CANCELLED)
    return Err{"L’accès au trousseau de clés du système a été refusé."};
  if (e && e->domain == G_DBUS_ERROR &&
      (e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       e->code == G_DBUS_ERROR_NO_REPLY || e->code == G_DBUS_ERROR_TIMEOUT ||
       e->code == G_DBUS_ERROR_DISCONNECTED || e->code == G_DBUS_ERROR_SPAWN_FAILED ||
       e->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || e->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED))
    return Err{kUnreachableText};
  return Err{fallback ? fallback : "Le trousseau de clés du système a refusé l’opération."};
}

class LibsecretStore final : public SecretStore {
 protected:
  Result<std::optional<std::string>> read_impl(std::string_view service,
                                               std::string_view entry) override {
    std::lock_guard lock(mutex_);
    SHELL_TRY(ServicePtr svc, connect());
    Names names(service, entry);
    // An unlocked entry costs two calls to the service, its path and then its secret, where a
    // search for items builds a proxy of each found one first; a mail command reads three
    // entries before it may open its connection. A locked one goes the long way, with its prompt.
    if (auto found = read_unlocked(svc.get(), names)) return std::move(*found);
    SHELL_TRY(ItemList items,
              search(svc.get(), names, SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS, "read"));
    if (!items) return std::optional<std::string>();
    auto* item = static_cast<SecretItem*>(items->data);
    // An unlock prompt that was dismissed or could not be shown leaves the item locked.
    if (secret_item_get_locked(item)) return Err{kLockedText};
    ValuePtr value(secret_item_get_secret(item));
    if (!value) {
      GErrorOwner e;
      if (!secret_item_load_secret_sync(item, nullptr, e.out())) {
        return store_error("read", e.get());
      }
      value.reset(secret_item_get_secret(item));
      if (!value) return store_error("read", nullptr);
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(bytes, length));
  }

  Result<void> write_impl(std::string_view service, std::string_view entry,
                          std::string_view secret) override {
    std::lock_guard lock(mutex_);
    SHELL_TRY(ServicePtr svc, connect());
    Names names(service, entry);
    const std::string label = names.service + " — " + names.entry;
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GErrorOwner e;
    const gboolean stored = secret_service_store_sync(svc.get(), libsecret::schema(), names.table.get(),
                                                      SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                      value.get(), nullptr, e.out());
    if (!stored) return store_error("write", e.get());
    return {};
  }

  Result<void> remove_impl(std::string_view service, std::string_view entry) override {
    std::lock_guard lock(mutex_);
    SHELL_TRY(ServicePtr svc, connect());
    Names names(service, entry);
    SHELL_TRY(ItemList items,
              search(svc.get(), names, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, "remove"));
    // A locked item cannot be deleted: say so rather than report a removal that did not happen.
    for (GList* l = items.get(); l; l = l->next)
      if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return Err{kLockedText};
    for (GList* l = items.get(); l; l = l->next) {
      GErrorOwner e;
      if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, e.out())) {
        return store_error("remove", e.get());
      }
    }
    return {};
  }

  Result<void> reachable_impl() override {
    std::lock_guard lock(mutex_);
    SHELL_TRY(ServicePtr svc, connect());
    return {};
  }

 private:
  // Attribute table over owned copies of the two names.
  struct Names {
    std::string service, entry;
    TablePtr table;
    Names(std::string_view s, std::string_view e)
        : service(s), entry(e), table(g_hash_table_new(g_str_hash, g_str_equal)) {
      g_hash_table_insert(table.get(), const_cast<char*>(libsecret::kServiceAttribute), service.data());
      g_hash_table_insert(table.get(), const_cast<char*>(libsecret::kEntryAttribute), entry.data());
    }
  };

  // libsecret keeps one shared service connection per process and sets it up on first use; a
  // failure is not remembered, so a keyring that appears later is found.
  static Result<ServicePtr> connect() {
    GErrorOwner e;
    auto svc = ServicePtr::adopt(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, e.out()));
    if (!svc) {
      // Every command that reaches the store fails the same way: the terminal hears it once.
      static std::once_flag said;
      std::call_once(said, [] {
        std::fprintf(stderr, "norvelsuite: pas de trousseau de clés du système sur le bus de session : "
                             "aucun mot de passe ne sera conservé\n");
      });
      return store_error("connect", e.get(), kUnreachableText);
    }
    return svc;
  }

  // The secret of the first unlocked item named so, or that none is there when no item is;
  // nothing when the long way must answer (a locked item, or one gone between the two calls).
  static std::optional<Result<std::optional<std::string>>> read_unlocked(SecretService* svc, const Names& names) {
    GErrorOwner e;
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    const gboolean searched = secret_service_search_for_dbus_paths_sync(svc, libsecret::search_schema(), names.table.get(),
                                                                        nullptr, &unlocked, &locked, e.out());
    const Paths unlocked_paths(unlocked);
    const Paths locked_paths(locked);
    if (!searched) return Result<std::optional<std::string>>(store_error("read", e.get()));
    if (unlocked_paths.empty()) {
      if (!locked_paths.empty()) return std::nullopt;
      return Result<std::optional<std::string>>(std::optional<std::string>());
    }
    ValuePtr value(secret_service_get_secret_for_dbus_path_sync(svc, unlocked_paths.first(), nullptr, e.out()));
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return Result<std::optional<std::string>>(std::optional<std::string>(std::string(bytes, length)));
  }

  // The object paths a search answers, freed with them.
  class Paths {
   public:
    explicit Paths(gchar** paths) : paths_(paths) {}
    Paths(const Paths&) = delete;
    Paths& operator=(const Paths&) = delete;
    ~Paths() { g_strfreev(paths_); }
    bool empty() const { return paths_ == nullptr || paths_[0] == nullptr; }
    const gchar* first() const { return paths_[0]; }

   private:
    gchar** paths_;
  };

  static Result<ItemList> search(SecretService* svc, const Names& names, int flags, const char* operation) {
    GErrorOwner e;
    auto items = ItemList::adopt(secret_service_search_sync(svc, libsecret::search_schema(), names.table.get(),
                                                            static_cast<SecretSearchFlags>(flags), nullptr, e.out()));
    if (e) return store_error(operation, e.get());
    return items;
  }

  // NOTE: every call is serialised: the UI thread and the mail jobs share one service proxy,
  // and an unlock prompt is shown once rather than once per waiting thread.
  std::mutex mutex_;
};

}  // namespace

SecretStore& system_secret_store() {
  static LibsecretStore store;
  return store;
}

}  // namespace shell
