// Page events: the name rule and the script that hands one event to a web view's listeners.
#include "shell/event.hpp"

#include "shell/channel.hpp"

namespace shell {

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string page_event_script(std::string_view event, const nlohmann::json& payload) {
  // ASCII-only JSON: nothing in it can end the expression or trip an encoding.
  const nlohmann::json detail = {{"event", std::string(event)}, {"payload", payload}};
  std::string script = "window.dispatchEvent(new CustomEvent(\"";
  script += kPageEventName;
  script += "\",{detail:";
  script += detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  script += "}));";
  return script;
}

}  // namespace shell
