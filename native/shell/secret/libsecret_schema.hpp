// The one libsecret schema under which the shell keeps its secrets. Private to the libsecret
// backend (and to the tests that look at the keyring directly).
#pragma once

#include <libsecret/secret.h>

namespace shell::libsecret {

inline constexpr const char* kServiceAttribute = "service";
inline constexpr const char* kEntryAttribute = "entry";

const SecretSchema* schema();

}  // namespace shell::libsecret
