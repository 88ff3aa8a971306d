/*
 * Runs the shared facility plumbing. handle() looks up a command by name and runs it inside
 * guarded(), so an exception becomes an error reply; commands are registered with on, on_sync or
 * unsupported before calls arrive. The detached helpers move the call's reply into a closure run
 * by run_detached and answer the body's Result on that worker thread. close() drops an entry of
 * the process-wide ResourceTable. The optional-member readers treat absence, null or a non-object
 * record as "not given", and a present member of the wrong type as an invalid-argument error.
 */
#include "support.hpp"

#include "shell/guard.hpp"

namespace shell::facilities {

namespace {

// The text handed to the guard's failure callback is ignored; the reply gets only the fixed
// internal-error text.
void answer_thrown(Reply& reply) { reply.error(std::string(kInternalErrorText)); }

}  // namespace

bool TableFacility::handle(FacilityCall& call, App& app) {
  auto it = commands_.find(call.command);
  if (it == commands_.end()) return false;
  // On the normal path the command answers call.reply itself; the second lambda runs only if it
  // throws, so a throwing command still gets exactly one error answer.
  guarded("facility command " + call.name, [&] { it->second(call, app); },
          [&](std::string_view) { answer_thrown(call.reply); });
  // True means the name was found, whatever the command's outcome; false lets the caller treat an
  // unknown name as unhandled.
  return true;
}

// Assigning through operator[] means a second registration under the same name replaces the first.
void TableFacility::on(std::string name, Command command) { commands_[std::move(name)] = std::move(command); }

void TableFacility::on_sync(std::string name, SyncCommand command) {
  // The SyncCommand is moved into the wrapper, and its Result becomes exactly one reply: the value
  // when ok, otherwise the error text.
  on(std::move(name), [command = std::move(command)](FacilityCall& call, App& app) {
    auto r = command(call, app);
    if (r.ok()) call.reply.value(*r);
    else call.reply.error(r.error());
  });
}

void TableFacility::unsupported(std::initializer_list<std::string_view> names) {
  // Each listed name is registered, so handle finds it and returns true with the not-supported
  // text, instead of returning false as for an unknown name.
  for (auto n : names)
    on(std::string(n), [](FacilityCall& call, App&) { call.reply.error(not_supported_text(call.name)); });
}

void answer_detached(FacilityCall& call, std::function<Result<Json>()> body) {
  // call.reply is moved into the closure, so once this returns the caller's call no longer holds a
  // usable reply; the name is copied because the call may be gone by the time the worker runs.
  run_detached([reply = std::move(call.reply), body = std::move(body), name = call.name]() mutable {
    guarded("facility command " + name, [&] {
      auto r = body();
      if (r.ok()) reply.value(*r);
      else reply.error(r.error());
    }, [&](std::string_view) { answer_thrown(reply); });
  });
}

void answer_bytes_detached(FacilityCall& call, std::function<Result<std::vector<std::uint8_t>>()> body) {
  run_detached([reply = std::move(call.reply), body = std::move(body), name = call.name]() mutable {
    guarded("facility command " + name, [&] {
      auto r = body();
      // Moving out of the Result hands the byte vector to the reply without copying a possibly
      // large buffer.
      if (r.ok()) reply.bytes(std::move(r).value());
      else reply.error(r.error());
    }, [&](std::string_view) { answer_thrown(reply); });
  });
}

bool ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<void> dropped;  // released outside the lock: a destructor may take its time
  // Locals are destroyed in reverse order of declaration, so the lock is released before
  // `dropped`. That ordering is what keeps the resource's destructor outside m_.
  std::lock_guard lock(m_);
  auto it = entries_.find(rid);
  // An unknown rid, or one already closed, gives false; closing the same rid twice yields true,
  // then false.
  if (it == entries_.end()) return false;
  dropped = std::move(it->second.value);
  entries_.erase(it);
  return true;
}

ResourceTable& resources() {
  // A function-local static is built on first use, and since C++11 that first initialisation is
  // thread-safe.
  static ResourceTable table;
  return table;
}

std::string unknown_resource_text(std::uint32_t rid) {
  return "L’identifiant de ressource " + std::to_string(rid) + " est inconnu.";
}

namespace {

template <class T, class Check, class Get>
Result<std::optional<T>> opt_member(const FacilityCall& call, const Json& record, std::string_view key,
                                    std::string_view what, Check check, Get get) {
  // A record that is not an object (null, array, number) counts as having no such member, not as
  // an error.
  if (!record.is_object()) return std::optional<T>{};
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::optional<T>{};
  // For example, a "timeout" given as the string "5000" to opt_u64 yields
  // invalid_argument_text(call.name, "timeout", "un entier positif attendu").
  if (!check(*it)) return Err{invalid_argument_text(call.name, key, std::string(what) + " attendu")};
  return std::optional<T>(get(*it));
}

}  // namespace

Result<std::optional<std::string>> opt_string(const FacilityCall& call, const Json& record, std::string_view key) {
  return opt_member<std::string>(call, record, key, "un texte", [](const Json& v) { return v.is_string(); },
                                 [](const Json& v) { return v.get<std::string>(); });
}

Result<std::optional<std::uint64_t>> opt_u64(const FacilityCall& call, const Json& record, std::string_view key) {
  return opt_member<std::uint64_t>(
      call, record, key, "un entier positif",
      [](const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); },
      [](const Json& v) { return v.get<std::uint64_t>(); });
}

Result<std::optional<bool>> opt_bool(const FacilityCall& call, const Json& record, std::string_view key) {
  return opt_member<bool>(call, record, key, "un booléen", [](const Json& v) { return v.is_boolean(); },
                          [](const Json& v) { return v.get<bool>(); });
}

}  // namespace shell::facilities
