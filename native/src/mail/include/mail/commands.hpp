// The nine mail commands. Each reads its arguments in the command table's order, runs its whole
// IMAP or SMTP session as one job on the run-time's blocking pool, waits for it and answers its
// record as compact JSON or its mail error text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mail/send.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/result.hpp"

namespace norvel::mail {

// The server of every later command. Without one installed, the program's compiled-in server
// and built-in roots; tests install loopback and their CA. nullptr: back to the compiled-in one.
void install_mail_settings(std::shared_ptr<const MailSettings> settings);
std::shared_ptr<const MailSettings> current_mail_settings();

void mail_test_connection(shell::CommandCall& call, shell::App& app);
void mail_list_folders(shell::CommandCall& call, shell::App& app);
void mail_list_messages(shell::CommandCall& call, shell::App& app);
void mail_fetch_message(shell::CommandCall& call, shell::App& app);
void mail_fetch_attachment(shell::CommandCall& call, shell::App& app);
void mail_save_attachment(shell::CommandCall& call, shell::App& app);
void mail_set_flags(shell::CommandCall& call, shell::App& app);
void mail_move(shell::CommandCall& call, shell::App& app);
void mail_send(shell::CommandCall& call, shell::App& app);

// The name the save dialog proposes: the attachment's name without path separators or control
// characters; "piece-jointe" when nothing usable is left.
std::string proposed_file_name(std::string_view filename);

}  // namespace norvel::mail
