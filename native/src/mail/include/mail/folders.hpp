// The folder list with message counts, and the connection probe built on it.
#pragma once

#include <string>
#include <vector>

#include "mail/records.hpp"
#include "mail/session.hpp"

namespace norvel::mail {

// CAPABILITY unless LOGIN announced them, NAMESPACE when announced (which folders are the
// user's own), LIST "" "*" (with RETURN (SPECIAL-USE) when announced), then EXAMINE and SEARCH UNSEEN on every selectable folder, one after another.
// Only the LIST can fail the call; a folder whose counts cannot be read gets zeros.
MailResult<std::vector<FolderRecord>> list_folders(MailboxConnection& connection);

// Opens, lists and closes; never fails: every failure lands in the record.
ProbeRecord probe_mailbox(const ServerSettings& server, const Credentials& login);

// The probe's answer for a failure met before any connection (a missing password).
ProbeRecord probe_failure(const MailError& error);

}  // namespace norvel::mail
