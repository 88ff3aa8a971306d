// The program's start-up: `main` hands over to `run`, which registers the shell's facilities and
// the program's three hooks, builds the application context on a start-up thread, then gives the
// main thread to the shell's event loop for good.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/command.hpp"
#include "shell/event.hpp"
#include "shell/facility.hpp"
#include "shell/facilities/http.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace norvel {

// Never returns: the process ends with the event loop's exit code, or fails fast.
[[noreturn]] void run();
// The same over a builder made by `make_builder`: the seam of the end-to-end test build, which
// hands in an HTTP facility that reaches its loopback servers. The program itself never calls it.
[[noreturn]] void run(shell::Builder builder);

// Steps 1 to 3 of `run`: the builder with the facilities in order and the three hooks
// (invoke_handler.hpp, tray.hpp, window_events.hpp).
shell::Builder make_builder();
shell::Builder make_builder(std::unique_ptr<shell::Facility> http);

// How the HTTP facility authenticates a request that names the account: the account's
// Authorization value from the credential store (credentials::account_authorization).
shell::http::AccountAuthorizer http_account_authorizer();

// Another launch of the program: bring the window "main" forward; the arguments change nothing.
void on_second_instance(shell::App& app, std::vector<std::string> arguments, std::string working_directory);

}  // namespace norvel
