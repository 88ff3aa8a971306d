// A secret held in memory (a password, an authorization value): one buffer, never copied, and
// overwritten before its memory goes back to the allocator, so that a freed block does not keep
// it for whoever reads the process's memory later.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Overwrites the whole of the string's buffer (its spare capacity too: a moved-from short string
// keeps its old bytes there), then empties it.
void wipe(std::string& text) noexcept;

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : text_(text) {}
  // Takes the string's buffer; what is left in the source is wiped.
  explicit SecretText(std::string&& text) noexcept : text_(std::move(text)) { wipe(text); }
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe(text_);
      text_ = std::move(other.text_);
      wipe(other.text_);
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(text_); }

  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

}  // namespace shell
