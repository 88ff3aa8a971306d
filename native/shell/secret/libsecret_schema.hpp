// The one libsecret schema under which the shell keeps its secrets. Private to the libsecret
// backend (and to the tests that look at the keyring directly).
#pragma once

#include <libsecret/secret.h>

namespace shell::libsecret {

inline constexpr const char* kServiceAttribute = "service";
inline constexpr const char* kEntryAttribute = "entry";

// What items are written under: the two attributes and, as libsecret adds it, the schema's name.
const SecretSchema* schema();

// What items are looked for by: the two attributes only. A keyring loaded locked from disk shows
// its items' attributes hashed and names their schema "org.freedesktop.Secret.Generic"
// (gnome-keyring 42), so a search by the schema's name would find nothing until it is unlocked:
// no item to unlock, no prompt, a remembered account taken for none.
const SecretSchema* search_schema();

}  // namespace shell::libsecret
