// The system's description of an errno value, in French whatever the process's locale: under a C
// locale the C library answers in English, which would land inside the program's French sentences.
#pragma once

#include <string>
#include <system_error>

namespace shell {

std::string system_error_text(int error_number);

// The same for a std::error_code of the generic or system category; another's own message.
std::string system_error_text(const std::error_code& error);

}  // namespace shell
