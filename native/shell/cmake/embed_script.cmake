# Turns one of the scripts the shell injects into the page into a C++ header holding its text,
# so the script is written and tested as JavaScript and still ships inside the program.
# Usage: cmake -DIN=script.js -DOUT=header.hpp -DNAME=kConstant -P this
file(READ "${IN}" source)
if(source MATCHES "\\)JS\"")
  message(FATAL_ERROR "${IN}: the text )JS\" would end the raw string it is embedded in")
endif()
set(body "// Generated from ${IN}; do not edit.\n#pragma once\n\n#include <string_view>\n\n")
string(APPEND body "namespace shell::scripts {\n\ninline constexpr std::string_view ${NAME} = R\"JS(${source})JS\";\n\n")
string(APPEND body "}  // namespace shell::scripts\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
