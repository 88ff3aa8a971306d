// The open account's Authorization value, held for the page's requests. The page names the
// account and the HTTP facility adds the value itself, so that the value is neither in the page
// nor in any request record it sends: one buffer here, built at the account's first request (or
// when its password is saved) and dropped when its password changes or is forgotten.
#include <mutex>

#include "credentials/credentials.hpp"
#include "shell/base64.hpp"

namespace norvel::credentials {

namespace {

struct Held {
  std::string key;  // the account key
  std::shared_ptr<const shell::SecretText> value;
};

std::mutex g_held_mutex;
Held g_held;  // guarded by g_held_mutex

}  // namespace

shell::SecretText basic_authorization(std::string_view username, std::string_view password) {
  std::string pair;
  pair.reserve(username.size() + 1 + password.size());
  pair.append(username).append(":").append(password);
  std::string encoded = shell::base64_encode(pair);
  shell::wipe(pair);
  std::string value;
  value.reserve(6 + encoded.size());
  value.append("Basic ").append(encoded);
  shell::wipe(encoded);
  return shell::SecretText(std::move(value));
}

Result<std::optional<std::shared_ptr<const shell::SecretText>>> account_authorization(std::string_view server,
                                                                                       std::string_view username) {
  using Answer = std::optional<std::shared_ptr<const shell::SecretText>>;
  const std::string key = account_key(server, username);
  // Held while the store is asked: requests that start together read it once.
  std::lock_guard lock(g_held_mutex);
  if (g_held.value && g_held.key == key) return Answer(g_held.value);
  SHELL_TRY(std::optional<std::string> password, read_secret(*mailbox_store(), key));
  if (!password) return Answer();
  auto value = std::make_shared<const shell::SecretText>(basic_authorization(username, *password));
  shell::wipe(*password);
  g_held = Held{key, value};
  return Answer(std::move(value));
}

void hold_account_authorization(std::string_view server, std::string_view username, std::string_view password) {
  auto value = std::make_shared<const shell::SecretText>(basic_authorization(username, password));
  std::lock_guard lock(g_held_mutex);
  g_held = Held{account_key(server, username), std::move(value)};
}

void forget_account_authorization() {
  Held dropped;
  {
    std::lock_guard lock(g_held_mutex);
    std::swap(dropped, g_held);
  }
  // A request under way keeps its share until it ends; the value is wiped with the last one.
}

}  // namespace norvel::credentials
