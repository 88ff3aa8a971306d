// Names of the two custom URI schemes. The page's origin is "norvel://localhost"; the generated
// content security policy lists the command channel's origin under connect-src, so keep the
// names here and in native/config/app.json together.
#pragma once

#include <string_view>

namespace shell {

inline constexpr std::string_view kPageScheme = "norvel";         // norvel://localhost/index.html
inline constexpr std::string_view kChannelScheme = "norvel-ipc";  // POST norvel-ipc://localhost/<command>
inline constexpr std::string_view kPageOrigin = "norvel://localhost";
inline constexpr std::string_view kChannelOrigin = "norvel-ipc://localhost";

}  // namespace shell
