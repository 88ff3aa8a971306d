/*
 * Builds a percent-encoded file URI from a local path and passes it to a replaceable opener, which
 * by default is the shell's system opener. One mutex guards swapping and taking the opener.
 */
#include "opener.hpp"

#include <mutex>

#include "shell/facilities/opener.hpp"

namespace norvel::platform {
namespace {

std::mutex opener_mutex;
UriOpener& current_opener() {
  // Created on first use and never destroyed.
  static UriOpener* opener = new UriOpener([](const std::string& uri) { return shell::opener::open_with_system(uri); });
  return *opener;
}

}  // namespace

std::string file_uri(std::string_view absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolute_path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      // Each byte outside the plain set becomes two uppercase hex digits; for example a space
      // gives "%20" and the UTF-8 bytes of "é" give "%C3%A9".
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

shell::Result<void> open_with_default_handler(const std::string& canonical) {
  UriOpener opener;
  {
    std::lock_guard lock(opener_mutex);
    // The opener is copied under the lock and called after it is released, so a slow open never
    // blocks a replacement, and a replacement never affects an open already running.
    opener = current_opener();
  }
  return opener(file_uri(canonical));
}

void replace_uri_opener(UriOpener opener) {
  std::lock_guard lock(opener_mutex);
  current_opener() = std::move(opener);
}

}  // namespace norvel::platform
