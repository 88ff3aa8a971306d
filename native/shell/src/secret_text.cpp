#include "shell/secret_text.hpp"

#include <string.h>

namespace shell {

void wipe(std::string& text) noexcept {
  // Within the capacity: no allocation, so nothing can throw.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace shell
