// The session whose user did not ask to be remembered: its account record, password, mailbox
// list and mailbox passwords, under the same entry names as in the system's store, held in
// this process's memory only. Gone at sign-out (credentials_clear) and at exit.
#include <map>
#include <mutex>

#include "credentials/credentials.hpp"

namespace norvel::credentials {

namespace {

// Secrets are overwritten before their memory is handed back.
void wipe(std::string& text) {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

class SessionSecrets final : public SecretStore {
 public:
  ~SessionSecrets() override {
    for (auto& [key, secret] : entries_) wipe(secret);
  }

 protected:
  Result<std::optional<std::string>> read_impl(std::string_view service, std::string_view entry) override {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(Key{std::string(service), std::string(entry)});
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }

  Result<void> write_impl(std::string_view service, std::string_view entry, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    auto& slot = entries_[Key{std::string(service), std::string(entry)}];
    wipe(slot);
    slot.assign(secret);
    return {};
  }

  Result<void> remove_impl(std::string_view service, std::string_view entry) override {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(Key{std::string(service), std::string(entry)}); it != entries_.end()) {
      wipe(it->second);
      entries_.erase(it);
    }
    return {};
  }

 private:
  using Key = std::pair<std::string, std::string>;  // service, entry
  std::mutex mutex_;
  std::map<Key, std::string> entries_;
};

std::mutex g_session_mutex;
std::shared_ptr<SecretStore> g_session;  // guarded by g_session_mutex

}  // namespace

std::shared_ptr<SecretStore> memory_session() {
  std::lock_guard lock(g_session_mutex);
  return g_session;
}

std::shared_ptr<SecretStore> begin_memory_session() {
  auto fresh = std::make_shared<SessionSecrets>();
  std::lock_guard lock(g_session_mutex);
  g_session = fresh;
  return fresh;
}

void end_memory_session() {
  std::shared_ptr<SecretStore> ended;
  {
    std::lock_guard lock(g_session_mutex);
    ended.swap(g_session);
  }
  // A mail job still holding it keeps it until it finishes; then its secrets are wiped.
}

std::shared_ptr<SecretStore> mailbox_store() {
  if (auto session = memory_session()) return session;
  return default_store();
}

}  // namespace norvel::credentials
