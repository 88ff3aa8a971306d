// The in-memory double of the secret store, for tests that must not need a keyring.
#include "shell/secret_store.hpp"

namespace shell {

// Keyed by entry name alone, so the refusal covers that name under every service; a second call
// for the same name replaces the text.
void MemorySecretStore::refuse(std::string entry, std::string text) {
  std::lock_guard lock(mutex_);
  refused_[std::move(entry)] = std::move(text);
}

void MemorySecretStore::accept_all() {
  std::lock_guard lock(mutex_);
  refused_.clear();
}

std::map<MemorySecretStore::Key, std::string> MemorySecretStore::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// Runs with mutex_ already held. The empty-name key is checked first, so a blanket refusal wins:
// after refuse("", "A") and refuse("pw", "B"), any operation on "pw" fails with "A".
std::optional<std::string> MemorySecretStore::refusal(std::string_view entry) const {
  if (auto all = refused_.find(std::string()); all != refused_.end()) return all->second;
  if (auto it = refused_.find(std::string(entry)); it != refused_.end()) return it->second;
  return std::nullopt;
}

Result<std::optional<std::string>> MemorySecretStore::read_impl(std::string_view service,
                                                                std::string_view entry) {
  std::lock_guard lock(mutex_);
  // The refusal comes before the lookup, so a refused read fails even when the entry does not
  // exist.
  if (auto text = refusal(entry)) return Err{*text};
  auto it = entries_.find(Key{service, entry});
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<void> MemorySecretStore::write_impl(std::string_view service, std::string_view entry,
                                           std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (auto text = refusal(entry)) return Err{*text};
  entries_[Key{service, entry}] = std::string(secret);
  return {};
}

Result<void> MemorySecretStore::remove_impl(std::string_view service, std::string_view entry) {
  std::lock_guard lock(mutex_);
  if (auto text = refusal(entry)) return Err{*text};
  // Erasing an absent key does nothing, so removing a missing entry succeeds.
  entries_.erase(Key{service, entry});
  return {};
}

}  // namespace shell
