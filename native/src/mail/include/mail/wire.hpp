// The mail records as they cross to the page: camelCase keys in a fixed order, every key always
// written (an absent value as null), compact JSON. And the one record read from the page, the
// outgoing address.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mail/message_builder.hpp"
#include "mail/records.hpp"
#include "shell/result.hpp"

namespace norvel::mail {

using WireJson = nlohmann::ordered_json;

WireJson address_json(const Address& a);            // MailAddressDto
WireJson header_json(const HeaderRecord& h);        // MailHeaderDto
WireJson window_json(const WindowRecord& w);        // MailWindowDto
WireJson attachment_json(const AttachmentDescriptor& a);  // MailAttachmentDto
WireJson body_json(const BodyRecord& b);            // MailBodyDto
WireJson attachment_content_json(const AttachmentContent& c);  // MailAttachmentContentDto
WireJson folder_json(const FolderRecord& f);        // MailFolderDto
WireJson probe_json(const ProbeRecord& p);          // MailProbeDto

template <class T, class F>
WireJson list_json(const std::vector<T>& items, F one) {
  WireJson out = WireJson::array();
  for (const T& item : items) out.push_back(one(item));
  return out;
}

// Compact, with any invalid UTF-8 replaced rather than thrown.
std::string compact(const WireJson& value);

// A list of `AdresseSortante` objects: "email" a text (required), "name" a text, null or
// absent; other keys ignored. The error is the reason, to be framed with the argument's name.
shell::Result<std::vector<OutgoingAddress>> outgoing_addresses(const nlohmann::json& value);

}  // namespace norvel::mail
