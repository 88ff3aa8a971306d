// The command table: the program's commands, how each body runs, and the dispatcher that
// matches a call's name against it. Knows the bodies only by their functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/app.hpp"
#include "shell/command.hpp"

namespace norvel {

enum class Mode {
  inline_body,   // on the UI thread, answered before the dispatcher returns
  own_function,  // likewise, through the body's own function
  task,          // on the run-time's bounded workers: direct file work
  waiting_task,  // a task that waits for a picker or the keyring: on the blocking pool, holding no worker
  task_job,      // a task that hands its whole session to the blocking pool and waits
};

using CommandBody = void (*)(shell::CommandCall& call, shell::App& app);

struct CommandEntry {
  std::string_view name;
  Mode mode;
  CommandBody body;
};

// The entry of a name, matched by byte length then bytes, or null. Never allocates.
const CommandEntry* find_command(std::string_view name);

// Every entry, in the table's order.
std::size_t command_count();
const CommandEntry& command_at(std::size_t index);

// The program's command handler (the builder's hook): the entry of the call's name runs as its
// mode says; an unknown name is declined (false).
bool invoke_handler(shell::CommandCall& call, shell::App& app);

}  // namespace norvel
