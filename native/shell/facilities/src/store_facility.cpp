// "plugin:store|…": JSON files of the store's folder in the application's data folder, one
// resource per file.
#include <map>

#include "shell/facilities/factories.hpp"
#include "shell/facilities/store.hpp"
#include "support.hpp"

namespace shell::facilities {

namespace {

using store::Store;

// An absent, null or true autoSave gives the default 100 ms delay, and false turns automatic
// saving off. A non-negative integer is the delay in milliseconds; anything else, such as -1 or a
// string, is an invalid argument.
Result<std::optional<std::chrono::milliseconds>> auto_save_option(const FacilityCall& call, const Json& options) {
  constexpr std::chrono::milliseconds kDefault{100};
  if (!options.is_object() || !options.contains("autoSave") || options["autoSave"].is_null())
    return std::optional<std::chrono::milliseconds>(kDefault);
  const Json& v = options["autoSave"];
  if (v.is_boolean()) return v.get<bool>() ? std::optional(kDefault) : std::nullopt;
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0))
    return std::optional(std::chrono::milliseconds(v.get<std::int64_t>()));
  return Err{invalid_argument_text(call.name, "autoSave", "un booléen ou un nombre de millisecondes attendu")};
}

class StoreFacility final : public TableFacility {
 public:
  explicit StoreFacility(StoreOptions settings) : TableFacility("store"), options_(std::move(settings)) {
    // Under m_, a file that is already open returns its existing rid, so two loads of "a.json"
    // share one Store. Only the first load's defaults and autoSave apply, and a later load's
    // autoSave is still validated but then ignored.
    on_sync("load", [this](FacilityCall& call, App& app) -> Result<Json> {
      SHELL_TRY(std::string path, arg<std::string>(call, "path"));
      Json options = call.args.is_object() && call.args.contains("options") ? call.args["options"] : Json();
      SHELL_TRY(auto auto_save, auto_save_option(call, options));
      SHELL_TRY(auto file, file_of(app, path));
      std::lock_guard lock(m_);
      if (auto rid = open_rid(file)) return Json(*rid);
      Json defaults = options.is_object() && options.contains("defaults") ? options["defaults"] : Json::object();
      if (!defaults.is_object()) return Err{invalid_argument_text(call.name, "defaults", "un objet attendu")};
      SHELL_TRY(auto s, Store::open(file, std::move(defaults)));
      s->set_auto_save(auto_save);
      // The resource table holds the Store itself; open_ only maps the file path to its rid.
      const std::uint32_t rid = resources().add(s);
      open_[file.string()] = rid;
      return Json(rid);
    });
    // Returns the rid of a store already open for this path, or null; it never opens one.
    on_sync("get_store", [this](FacilityCall& call, App& app) -> Result<Json> {
      SHELL_TRY(std::string path, arg<std::string>(call, "path"));
      SHELL_TRY(auto file, file_of(app, path));
      std::lock_guard lock(m_);
      if (auto rid = open_rid(file)) return Json(*rid);
      return Json(nullptr);
    });
    with_store("set", [](FacilityCall& call, Store& s) -> Result<Json> {
      SHELL_TRY(std::string key, arg<std::string>(call, "key"));
      SHELL_TRY(Json value, arg<Json>(call, "value"));
      s.set(std::move(key), std::move(value));
      return Json(nullptr);
    });
    with_store("get", [](FacilityCall& call, Store& s) -> Result<Json> {
      SHELL_TRY(std::string key, arg<std::string>(call, "key"));
      auto v = s.get(key);
      // The pair of value and found flag lets the page tell a key stored with null apart from a
      // missing key.
      return Json::array({v ? *v : Json(nullptr), v.has_value()});
    });
    with_store("has", [](FacilityCall& call, Store& s) -> Result<Json> {
      SHELL_TRY(std::string key, arg<std::string>(call, "key"));
      return Json(s.has(key));
    });
    with_store("delete", [](FacilityCall& call, Store& s) -> Result<Json> {
      SHELL_TRY(std::string key, arg<std::string>(call, "key"));
      return Json(s.erase(key));
    });
    with_store("clear", [](FacilityCall&, Store& s) -> Result<Json> {
      s.clear();
      return Json(nullptr);
    });
    with_store("reset", [](FacilityCall&, Store& s) -> Result<Json> {
      s.reset();
      return Json(nullptr);
    });
    with_store("keys", [](FacilityCall&, Store& s) -> Result<Json> { return Json(s.keys()); });
    with_store("values", [](FacilityCall&, Store& s) -> Result<Json> { return Json(s.values()); });
    with_store("entries", [](FacilityCall&, Store& s) -> Result<Json> { return s.entries(); });
    with_store("length", [](FacilityCall&, Store& s) -> Result<Json> { return Json(s.length()); });
    with_store("reload", [](FacilityCall&, Store& s) -> Result<Json> {
      SHELL_TRY_VOID(s.reload());
      return Json(nullptr);
    });
    with_store("save", [](FacilityCall&, Store& s) -> Result<Json> {
      SHELL_TRY_VOID(s.save());
      return Json(nullptr);
    });
  }

  // At exit, every enrolled store with unsaved changes is written, including those whose delayed
  // save had not run yet.
  void exiting(App&, int) override { store::flush_all(); }

 private:
  // Wraps a handler so it first turns the call's resource argument into a Store, returning that
  // lookup's error when it fails.
  void with_store(std::string name, std::function<Result<Json>(FacilityCall&, Store&)> body) {
    on_sync(std::move(name), [body = std::move(body)](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(auto s, resource_arg<Store>(call));
      return body(call, *s);
    });
  }

  Result<std::filesystem::path> file_of(const App& app, const std::string& path) const {
    return store::page_store_path(app.paths().data_dir, path, options_.kept_in_data_folder);
  }

  // The rid under which this file is open, when it still is (lock held).
  std::optional<std::uint32_t> open_rid(const std::filesystem::path& file) {
    // If the resource was closed since, the stale entry is erased so the next load opens the file
    // afresh.
    auto it = open_.find(file.string());
    if (it == open_.end()) return std::nullopt;
    if (resources().get<Store>(it->second)) return it->second;
    open_.erase(it);
    return std::nullopt;
  }

  StoreOptions options_;
  std::mutex m_;
  // Keyed by the full file path as text, so equal paths map to one rid.
  std::map<std::string, std::uint32_t> open_;
};

}  // namespace

std::unique_ptr<Facility> store_facility(StoreOptions options) {
  return std::make_unique<StoreFacility>(std::move(options));
}

}  // namespace shell::facilities
