#include "paths.hpp"
#include "shell/system_error.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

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
  static GuardedSet* set = new GuardedSet;
  return *set;
}
GuardedSet& openable() {
  static GuardedSet* set = new GuardedSet;
  return *set;
}

bool contains(GuardedSet& set, const std::string& canonical) {
  std::lock_guard lock(set.mutex);
  return set.paths.contains(canonical);
}

}  // namespace

LockedPaths lock_chosen_paths() { return {std::unique_lock(chosen().mutex), chosen().paths}; }
LockedPaths lock_openable_paths() { return {std::unique_lock(openable().mutex), openable().paths}; }

std::string system_error_text(int error_number) { return shell::system_error_text(error_number); }

shell::Result<std::string> canonical_path(std::string_view path) {
  const std::string text(path);
  if (text.find('\0') != std::string::npos) return shell::Err{system_error_text(EINVAL)};
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return shell::Err{system_error_text(errno)};
  return std::string(resolved.get());
}

void register_chosen_paths(std::span<const std::string> paths) {
  auto locked = lock_chosen_paths();
  for (const auto& path : paths) {
    auto canonical = canonical_path(path);
    if (canonical) locked.paths.insert(std::move(canonical).value());
  }
}

shell::Result<std::string> check_chosen_path(std::string_view path) {
  auto canonical = canonical_path(path);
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
