// Checks shared by every backend of the secret store, done once before the backend runs.
#include "shell/secret_store.hpp"

#include <cstdint>

namespace shell {

namespace {

// Entry names travel as D-Bus strings and attribute values: valid UTF-8 without NUL, or two
// distinct names could end up naming one entry.
bool valid_name(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1Fu; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0Fu; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07u; }
    else return false;
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<std::uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    const std::uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

Result<void> check_names(std::string_view service, std::string_view entry) {
  if (!valid_name(service) || !valid_name(entry))
    return Err{"Le nom de cette entrée contient un caractère que le trousseau de clés du système "
               "n’accepte pas."};
  return {};
}

}  // namespace

Result<std::optional<std::string>> SecretStore::read(std::string_view service, std::string_view entry) {
  SHELL_TRY_VOID(check_names(service, entry));
  return read_impl(service, entry);
}

Result<void> SecretStore::write(std::string_view service, std::string_view entry, std::string_view secret) {
  SHELL_TRY_VOID(check_names(service, entry));
  return write_impl(service, entry, secret);
}

Result<void> SecretStore::remove(std::string_view service, std::string_view entry) {
  SHELL_TRY_VOID(check_names(service, entry));
  return remove_impl(service, entry);
}

}  // namespace shell
