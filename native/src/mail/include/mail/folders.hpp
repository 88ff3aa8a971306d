// The folder list with message counts, and the connection probe built on it.
#pragma once

#include <string>
#include <vector>

#include "mail/records.hpp"
#include "mail/session.hpp"

namespace norvel::mail {

// CAPABILITY unless LOGIN announced them, NAMESPACE when announced (which folders are the
// user's own), LIST "" "*" (with RETURN (SPECIAL-USE) when announced), then EXAMINE and SEARCH UNSEEN on every selectable folder, one after another.
// A folder whose counts the server refuses gets zeros; a lost connection or the job's deadline
// fails the call, as the LIST's failure does.
MailResult<std::vector<FolderRecord>> list_folders(MailboxConnection& connection);

// Opens, lists and closes; never fails: every failure lands in the record.
ProbeRecord probe_mailbox(const ServerSettings& server, const Credentials& login);

// The probe's answer for a failure met before any connection (a missing password).
ProbeRecord probe_failure(const MailError& error);

}  // namespace norvel::mail
