// Any bytes in: the reader answers a state or an error, never crashes; a state it reads writes
// back to a text that reads as the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "synchro/register.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  synchro::ReadLimits limits;
  limits.max_depth = 8;
  auto state = synchro::parse_state(text, limits);
  if (!state.ok()) return 0;
  const std::string written = synchro::write_state(*state);
  auto again = synchro::parse_state(written, limits);
  if (!again.ok() || !(*again == *state)) std::abort();
  return 0;
}
