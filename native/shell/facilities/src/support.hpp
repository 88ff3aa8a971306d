// What the facilities share: a command table with the boundary that turns library exceptions
// into error texts, worker threads for the blocking commands, and the process-wide table of
// the page's resource ids (requests, stores, images, menus, updates).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/base64.hpp"
#include "shell/facility.hpp"
#include "shell/result.hpp"
#include "shell/runtime.hpp"

// Propagates a failure to the call's reply, in a command body that returns nothing.
#define SHELL_TRY_REPLY(decl, expr)                                      \
  auto SHELL_CONCAT(reply_try_, __LINE__) = (expr);                      \
  if (!SHELL_CONCAT(reply_try_, __LINE__))                               \
    return call.reply.error(SHELL_CONCAT(reply_try_, __LINE__).error()); \
  decl = std::move(SHELL_CONCAT(reply_try_, __LINE__)).value()

namespace shell::facilities {

using Json = nlohmann::json;

class TableFacility : public Facility {
 public:
  using Facility::Facility;
  using Command = std::function<void(FacilityCall&, App&)>;
  // A body answering at once: its value, or its error text.
  using SyncCommand = std::function<Result<Json>(FacilityCall&, App&)>;

  bool handle(FacilityCall& call, App& app) override;

 protected:
  void on(std::string name, Command command);
  void on_sync(std::string name, SyncCommand command);
  // Granted for other systems: answered with the shell's not-supported text.
  void unsupported(std::initializer_list<std::string_view> names);

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Runs `fn` on the run-time's pool for work that waits (network, dialogs). That pool grows while
// every thread is busy, so a body waiting on the transfer thread or on the UI thread never
// holds up another. When no thread can be started, `fn` is dropped, and with it the reply it
// owns, which then answers the shell's "no answer" text.
template <class F>
void run_detached(F&& fn) {
  // The pool's queue copies what it holds; the reply inside `fn` moves only.
  auto owned = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
  runtime::spawn_waiting([owned] { (*owned)(); });
}

// Runs a body on a worker thread and answers its result, exceptions included.
void answer_detached(FacilityCall& call, std::function<Result<Json>()> body);
void answer_bytes_detached(FacilityCall& call, std::function<Result<std::vector<std::uint8_t>>()> body);

class ResourceTable {
 public:
  template <class T>
  std::uint32_t add(std::shared_ptr<T> value) {
    std::lock_guard lock(m_);
    const std::uint32_t rid = next_++;
    entries_[rid] = Entry{std::type_index(typeid(T)), std::move(value)};
    return rid;
  }
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(m_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }
  bool close(std::uint32_t rid);

 private:
  struct Entry {
    std::type_index type = std::type_index(typeid(void));
    std::shared_ptr<void> value;
  };
  mutable std::mutex m_;
  std::uint32_t next_ = 1;
  std::unordered_map<std::uint32_t, Entry> entries_;
};

ResourceTable& resources();

// "L’identifiant de ressource 7 est inconnu." for a rid that is not (or no longer) of that kind.
std::string unknown_resource_text(std::uint32_t rid);

// A resource of the kind asked for, read from the call's `rid` (or another key).
template <class T>
Result<std::shared_ptr<T>> resource_arg(const FacilityCall& call, std::string_view key = "rid") {
  SHELL_TRY(std::uint32_t rid, arg<std::uint32_t>(call, key));
  auto r = resources().get<T>(rid);
  if (!r) return Err{unknown_resource_text(rid)};
  return r;
}

// Optional members of a record argument, with the shell's texts when present with a wrong type.
Result<std::optional<std::string>> opt_string(const FacilityCall& call, const Json& record, std::string_view key);
Result<std::optional<std::uint64_t>> opt_u64(const FacilityCall& call, const Json& record, std::string_view key);
Result<std::optional<bool>> opt_bool(const FacilityCall& call, const Json& record, std::string_view key);

}  // namespace shell::facilities
