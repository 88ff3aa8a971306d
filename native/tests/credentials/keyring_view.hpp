// Direct looks at the session keyring, bypassing the store under test: what entries it holds,
// wiping them between tests, locking it.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace norvel::credentials::testing {

// Entry name -> secret of every item of `service`.
std::map<std::string, std::string> keyring_entries(std::string_view service);
void keyring_wipe(std::string_view service);
// Locks the default collection; false when the keyring refused.
bool keyring_lock();

}  // namespace norvel::credentials::testing
