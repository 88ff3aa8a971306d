// The program as it ships, with one page-protocol answer from memory for the benchmark:
// "/__floor/N" gives N bytes (at most 64 MiB) lent from a static buffer, without a copy. What
// the page reads from it is the floor of WebKit's custom-scheme transport, the limit of every
// answer the command channel gives. Built for the benchmark only, never installed.
#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>

#include "run.hpp"

int main() {
  constexpr std::size_t kMax = std::size_t{64} << 20;
  static const std::unique_ptr<std::uint8_t[]> block = [] {
    auto b = std::make_unique<std::uint8_t[]>(kMax);
    for (std::size_t i = 0; i < kMax; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return b;
  }();
  shell::Builder builder = norvel::make_builder();
  builder.page_answers([](std::string_view path) -> std::optional<shell::PageAnswer> {
    constexpr std::string_view kPrefix = "/__floor/";
    if (!path.starts_with(kPrefix)) return std::nullopt;
    std::size_t n = 0;
    const std::string_view digits = path.substr(kPrefix.size());
    if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc() || n > kMax) return std::nullopt;
    return shell::PageAnswer{"application/octet-stream", shell::ByteBuffer::unowned(block.get(), n)};
  });
  norvel::run(std::move(builder));
}
