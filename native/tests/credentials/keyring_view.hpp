// Direct looks at the session keyring, bypassing the store under test: what entries it holds,
// wiping them between tests, locking it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace norvel::credentials::testing {

// Entry name -> secret of every item of `service`.
std::map<std::string, std::string> keyring_entries(std::string_view service);
void keyring_wipe(std::string_view service);
// Locks the default collection; false when the keyring refused.
bool keyring_lock();
// Stops the session's gnome-keyring-daemon and starts it again on the keyring file it wrote, as
// at the next login: unlocked with `password`, or (none) locked, as an automatic login leaves it.
// This process's libsecret connection goes with the old daemon. False when it did not come back.
bool keyring_restart(const std::optional<std::string>& password);

}  // namespace norvel::credentials::testing
