// The system's secret store: text secrets keyed by a service name and an entry name.
// Generic: it knows nothing of the entries a program keeps in it or of what they mean.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/result.hpp"

namespace shell {

// How the user-facing texts name the store, in the frame "conservé dans le {label}".
inline constexpr std::string_view kSecretStoreLabel = "trousseau de clés du système";

class SecretStore {
 public:
  SecretStore() = default;
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;
  virtual ~SecretStore() = default;

  // The secret when the entry exists, nullopt when it does not; an error only when the store
  // could not answer (unreachable, locked, refused).
  Result<std::optional<std::string>> read(std::string_view service, std::string_view entry);
  // Creates or replaces the entry. The secret is stored byte for byte.
  Result<void> write(std::string_view service, std::string_view entry, std::string_view secret);
  // Done also when the entry did not exist.
  Result<void> remove(std::string_view service, std::string_view entry);
  // Whether the store answers at all (a locked keyring does: it asks to be unlocked on use).
  Result<void> reachable() { return reachable_impl(); }

 protected:
  virtual Result<void> reachable_impl() { return {}; }
  virtual Result<std::optional<std::string>> read_impl(std::string_view service,
                                                       std::string_view entry) = 0;
  virtual Result<void> write_impl(std::string_view service, std::string_view entry,
                                  std::string_view secret) = 0;
  virtual Result<void> remove_impl(std::string_view service, std::string_view entry) = 0;
};

// The Secret Service of the session (gnome-keyring, KWallet...), set up once per process on
// first use. Its operations may be called from any thread.
SecretStore& system_secret_store();

// A store held in memory, with the same answers as the system's, for tests of the program's
// components. It can be told to refuse operations on chosen entries.
class MemorySecretStore final : public SecretStore {
 public:
  using Key = std::pair<std::string, std::string>;  // service, entry

  // Every later operation on this entry (of any service) fails with `text`; an empty entry
  // name makes every operation fail.
  void refuse(std::string entry, std::string text);
  void accept_all();
  std::map<Key, std::string> entries() const;

 protected:
  Result<std::optional<std::string>> read_impl(std::string_view service,
                                               std::string_view entry) override;
  Result<void> write_impl(std::string_view service, std::string_view entry,
                          std::string_view secret) override;
  Result<void> remove_impl(std::string_view service, std::string_view entry) override;

 private:
  std::optional<std::string> refusal(std::string_view entry) const;  // lock held

  mutable std::mutex mutex_;
  std::map<Key, std::string> entries_;
  std::map<std::string, std::string> refused_;
};

}  // namespace shell
