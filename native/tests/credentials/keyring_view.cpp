#include "keyring_view.hpp"

#include <memory>
#include <stdexcept>

#include "libsecret_schema.hpp"

namespace norvel::credentials::testing {

namespace {

struct ObjectUnref { void operator()(gpointer o) const { g_object_unref(o); } };
struct TableUnref { void operator()(GHashTable* t) const { g_hash_table_unref(t); } };
struct ListFree { void operator()(GList* l) const { g_list_free_full(l, g_object_unref); } };

struct Search {
  std::string service_name;
  std::unique_ptr<SecretService, ObjectUnref> service;
  std::unique_ptr<GHashTable, TableUnref> attributes{g_hash_table_new(g_str_hash, g_str_equal)};
  std::unique_ptr<GList, ListFree> items;

  Search(std::string_view name, int flags) : service_name(name) {
    GError* error = nullptr;
    service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) throw std::runtime_error(error ? error->message : "no secret service");
    g_hash_table_insert(attributes.get(), const_cast<char*>(shell::libsecret::kServiceAttribute),
                        service_name.data());
    items.reset(secret_service_search_sync(service.get(), shell::libsecret::schema(), attributes.get(),
                                           static_cast<SecretSearchFlags>(flags), nullptr, &error));
    if (error) throw std::runtime_error(error->message);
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
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return false;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool done = false;
  if (collection) {
    GList objects{collection, nullptr, nullptr};
    done = secret_service_lock_sync(service, &objects, nullptr, nullptr, &error) == TRUE;
    g_object_unref(collection);
  }
  if (error) g_error_free(error);
  g_object_unref(service);
  return done;
}

}  // namespace norvel::credentials::testing
