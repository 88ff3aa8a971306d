// The one place where a thrown exception becomes an answer, so that nothing crosses the
// command boundary: the cause goes to the log, the caller answers the text its layer gives.
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace shell {

// What a command answers when its body threw: a sentence for the user, never the cause.
inline constexpr std::string_view kInternalErrorText = "Une erreur interne a empêché cette opération.";

// One line on the standard error: "<where>: <cause>".
void log_thrown(std::string_view where, std::string_view cause) noexcept;

// Runs `body` and answers what it answers; when it throws, logs the cause under `where` and
// answers `on_throw(cause)` instead.
template <class Body, class OnThrow>
auto guarded(std::string_view where, Body&& body, OnThrow&& on_throw) -> std::invoke_result_t<Body&> {
  try {
    return body();
  } catch (const std::exception& e) {
    log_thrown(where, e.what());
    return std::forward<OnThrow>(on_throw)(std::string_view(e.what()));
  } catch (...) {
    log_thrown(where, "erreur inconnue");
    return std::forward<OnThrow>(on_throw)(std::string_view("erreur inconnue"));
  }
}

}  // namespace shell
