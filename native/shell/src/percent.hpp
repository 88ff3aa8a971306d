// Percent-decoding for the two schemes: the page protocol keeps a malformed escape as written
// (as a browser would), the command channel refuses it and NUL outright.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::detail {

enum class Malformed { Keep, Refuse };

std::optional<std::string> percent_decode(std::string_view in, Malformed malformed);

}  // namespace shell::detail
