/*
 * Turns mail records into JSON objects with camelCase keys for the wire, and reads outgoing
 * addresses back from JSON. An absent optional text or UID validity becomes null, and lists go
 * through list_json with the converter for one item. compact writes the result on one line.
 */
#include "mail/wire.hpp"

namespace norvel::mail {

namespace {

// An empty string stays a string; only an absent value becomes null.
WireJson text_or_null(const std::optional<std::string>& v) { return v ? WireJson(*v) : WireJson(nullptr); }

WireJson addresses(const std::vector<Address>& list) { return list_json(list, address_json); }

}  // namespace

WireJson address_json(const Address& a) {
  WireJson j = WireJson::object();
  j["email"] = a.email;
  j["name"] = text_or_null(a.name);
  return j;
}

WireJson header_json(const HeaderRecord& h) {
  WireJson j = WireJson::object();
  j["uid"] = h.uid;
  // null when the record carries no UID validity.
  j["uidValidity"] = h.uid_validity ? WireJson(*h.uid_validity) : WireJson(nullptr);
  j["folder"] = h.folder;
  j["subject"] = h.subject;
  j["from"] = addresses(h.from);
  j["to"] = addresses(h.to);
  j["cc"] = addresses(h.cc);
  j["bcc"] = addresses(h.bcc);
  j["replyTo"] = addresses(h.reply_to);
  j["date"] = h.date;
  j["messageId"] = text_or_null(h.message_id);
  j["inReplyTo"] = text_or_null(h.in_reply_to);
  j["references"] = h.references;
  j["size"] = h.size;
  j["seen"] = h.seen;
  j["answered"] = h.answered;
  j["flagged"] = h.flagged;
  j["draft"] = h.draft;
  j["deleted"] = h.deleted;
  j["attachmentCount"] = h.attachment_count;
  j["preview"] = h.preview;
  j["previewIsHtml"] = h.preview_is_html;
  return j;
}

WireJson window_json(const WindowRecord& w) {
  WireJson j = WireJson::object();
  j["messages"] = list_json(w.messages, header_json);
  j["uidValidity"] = w.uid_validity ? WireJson(*w.uid_validity) : WireJson(nullptr);
  // highest and lowest are the window's bounds from read_window, older and unreadable its counts,
  // gone the known UIDs no longer found.
  j["highest"] = w.highest;
  j["lowest"] = w.lowest;
  j["older"] = w.older;
  j["unreadable"] = w.unreadable;
  j["gone"] = w.gone;
  return j;
}

WireJson attachment_json(const AttachmentDescriptor& a) {
  WireJson j = WireJson::object();
  j["id"] = a.id;
  j["filename"] = a.filename;
  j["mimeType"] = a.mime_type;
  j["size"] = a.size;
  j["inline"] = a.inline_;
  j["contentId"] = text_or_null(a.content_id);
  return j;
}

WireJson body_json(const BodyRecord& b) {
  WireJson j = WireJson::object();
  j["header"] = header_json(b.header);
  j["text"] = b.text;
  j["html"] = text_or_null(b.html);
  j["attachments"] = list_json(b.attachments, attachment_json);
  return j;
}

WireJson attachment_content_json(const AttachmentContent& c) {
  WireJson j = WireJson::object();
  j["filename"] = c.filename;
  j["mimeType"] = c.mime_type;
  j["content"] = c.content;
  return j;
}

WireJson folder_json(const FolderRecord& f) {
  WireJson j = WireJson::object();
  j["path"] = f.path;
  j["delimiter"] = text_or_null(f.delimiter);
  j["attributes"] = f.attributes;
  j["selectable"] = f.selectable;
  j["total"] = f.total;
  j["unseen"] = f.unseen;
  j["personal"] = f.personal;
  return j;
}

WireJson probe_json(const ProbeRecord& p) {
  WireJson j = WireJson::object();
  j["ok"] = p.ok;
  j["folders"] = p.folders;
  j["error"] = text_or_null(p.error);
  j["certificateError"] = p.certificate_error;
  return j;
}

std::string compact(const WireJson& value) {
  // No indentation; non-ASCII text stays UTF-8, and invalid UTF-8 is replaced with U+FFFD instead
  // of making dump throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Checks entries in order and stops at the first bad one, naming its 1-based position:
// [{"email":"a"},{"name":"b"}] fails with "l’adresse n° 2 n’a pas de clé « email »". Only the
// types are checked.
shell::Result<std::vector<OutgoingAddress>> outgoing_addresses(const nlohmann::json& value) {
  if (!value.is_array()) return shell::Err{"une liste d’adresses attendue"};
  std::vector<OutgoingAddress> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const nlohmann::json& e = value[i];
    const std::string place = "l’adresse n° " + std::to_string(i + 1);
    if (!e.is_object()) return shell::Err{place + " n’est pas un objet"};
    if (!e.contains("email")) return shell::Err{place + " n’a pas de clé « email »"};
    const nlohmann::json& email = e["email"];
    if (!email.is_string()) return shell::Err{"« email » de " + place + " doit être un texte"};
    OutgoingAddress a{email.get_ref<const std::string&>(), std::nullopt};
    // A missing or null name leaves the name unset; any other non-string is rejected.
    if (e.contains("name") && !e["name"].is_null()) {
      const nlohmann::json& name = e["name"];
      if (!name.is_string()) return shell::Err{"« name » de " + place + " doit être un texte ou null"};
      a.name = name.get_ref<const std::string&>();
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace norvel::mail
