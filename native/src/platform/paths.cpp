/*
 * Keeps two process-wide path sets, chosen and openable, each behind its own mutex, and resolves
 * page paths with `realpath` before any membership check. `PathSet` groups names by folder and
 * caches the last folder it touched. Batches are inserted under one lock through `LockedPaths`,
 * while single lookups and inserts lock only for their own step.
 */
#include "paths.hpp"
#include "shell/system_error.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace norvel::platform {

const std::string_view kNotChosenText = "Ce fichier n’a pas été choisi dans NorvelSuite.";
const std::string_view kNotFoundPrefix = "Fichier introuvable : ";

namespace {

struct GuardedSet {
  std::mutex mutex;
  PathSet paths;
};

// NOTE: never destroyed, so a task still running at exit never meets a dead set.
GuardedSet& chosen() {
  // Allocated once on first use and never freed.
  static GuardedSet* set = new GuardedSet;
  return *set;
}
GuardedSet& openable() {
  static GuardedSet* set = new GuardedSet;
  return *set;
}

// The lock covers only this lookup.
bool contains(GuardedSet& set, const std::string& canonical) {
  std::lock_guard lock(set.mutex);
  return set.paths.contains(canonical);
}

// A path's folder, its last "/" kept (none for a bare name), and its name after it: two paths are
// equal exactly when both parts are.
std::pair<std::string_view, std::string_view> split(std::string_view path) {
  // Example: "/a/b.txt" splits into "/a/" and "b.txt", and "b" into "" and "b".
  const std::size_t after = path.rfind('/') + 1;  // 0 when there is no "/"
  return {path.substr(0, after), path.substr(after)};
}

}  // namespace

bool PathSet::insert(std::string_view path) {
  const auto [folder, name] = split(path);
  // Consecutive paths in the same folder reuse the cached entry and skip the map lookup.
  if (!last_folder_ || *last_folder_ != folder) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) it = folders_.emplace(std::string(folder), Names{}).first;
    // These pointers stay valid across rehashing, since `unordered_map` never moves its nodes.
    last_folder_ = &it->first;
    last_names_ = &it->second;
  }
  // A duplicate returns false and leaves `size_` unchanged.
  if (last_names_->contains(name)) return false;
  last_names_->emplace(name);
  ++size_;
  return true;
}

bool PathSet::contains(std::string_view path) const {
  const auto [folder, name] = split(path);
  // The const lookup reads the cache but never updates it.
  const Names* names = last_names_;
  if (!last_folder_ || *last_folder_ != folder) {
    const auto it = folders_.find(folder);
    if (it == folders_.end()) return false;
    names = &it->second;
  }
  return names->contains(name);
}

// The mutex stays held until the returned value is destroyed, so calling `is_chosen` on that set
// meanwhile would block on the same non-recursive mutex.
LockedPaths lock_chosen_paths() { return {std::unique_lock(chosen().mutex), chosen().paths}; }
LockedPaths lock_openable_paths() { return {std::unique_lock(openable().mutex), openable().paths}; }

std::string system_error_text(int error_number) { return shell::system_error_text(error_number); }

shell::Result<std::string> canonical_path(std::string_view path) {
  const std::string text(path);
  // An embedded NUL would silently cut the path short in `c_str`, so it is refused with EINVAL
  // instead.
  if (text.find('\0') != std::string::npos) return shell::Err{system_error_text(EINVAL)};
  // With a null buffer `realpath` allocates the result, and the `unique_ptr` frees it with `free`.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return shell::Err{system_error_text(errno)};
  return std::string(resolved.get());
}

void register_chosen_paths(std::span<const std::string> paths) {
  // The whole batch is inserted under one lock.
  auto locked = lock_chosen_paths();
  for (const auto& path : paths) {
    auto canonical = canonical_path(path);
    if (canonical) locked.paths.insert(std::move(canonical).value());
  }
}

shell::Result<std::string> check_chosen_path(std::string_view path) {
  auto canonical = canonical_path(path);
  // Resolution failures get the "not found" prefix before the system's text, while unchosen files
  // get `kNotChosenText`.
  if (!canonical) return shell::Err{std::string(kNotFoundPrefix) + canonical.error()};
  if (!is_chosen(*canonical)) return shell::Err{std::string(kNotChosenText)};
  return canonical;
}

bool is_chosen(const std::string& canonical) { return contains(chosen(), canonical); }
bool is_openable(const std::string& canonical) { return contains(openable(), canonical); }

void add_openable(std::string canonical) {
  std::lock_guard lock(openable().mutex);
  openable().paths.insert(std::move(canonical));
}

}  // namespace norvel::platform
