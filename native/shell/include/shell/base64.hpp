// Standard Base64 with padding (RFC 4648 §4), one line, for every layer: authorization
// headers, MIME parts and SMTP authentication, the page's binary arguments, signature files.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

std::string base64_encode(std::string_view bytes);

// Only a canonical text decodes: padding required, no white space, no bits left over in the
// last group. The error is a short description of what was wrong.
Result<std::string> base64_decode(std::string_view text);

}  // namespace shell
