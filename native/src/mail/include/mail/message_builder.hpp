// Outgoing messages: recipient addresses as the page sends them, checked for the envelope, and
// the MIME bytes of a message (headers, text body, attachments, transfer encodings). No network
// and no file access here; attachments arrive as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/error.hpp"
#include "shell/result.hpp"

namespace norvel::mail {

// One recipient as the page sends it (`AdresseSortante`).
struct OutgoingAddress {
  std::string email;
  std::optional<std::string> name;
};

// A checked address: usable in the SMTP envelope and in a header as it is.
struct Mailbox {
  std::string address;
  std::optional<std::string> name;  // never empty nor only white space
  bool operator==(const Mailbox&) const = default;
};

// The address without its surrounding white space must be a local part and a domain separated
// by the last "@": a dot-atom of ASCII atext and an ASCII host name or address literal, the
// lengths of RFC 5321. Refused: requete_invalide "Adresse invalide : " + the address as given.
MailResult<Mailbox> outgoing_mailbox(const OutgoingAddress& address);

// A Message-ID for In-Reply-To or References: with or without its angle brackets, a left and a
// right part around "@", printable ASCII without space, "<" or ">", at most 900 characters.
// Answers the id without brackets. Refused: requete_invalide "Identifiant de message invalide : "
// + the value as given.
MailResult<std::string> outgoing_message_id(std::string_view id);

// At most this many References: enough for any real conversation, and a bounded header.
inline constexpr std::size_t kMaxReferences = 100;

// Text bound for a header (subject, display name, file name): CR, LF and the other control
// characters become a space, so no text ever starts a header line of its own.
std::string header_text(std::string_view text);

enum class TransferEncoding { seven_bit, quoted_printable, base64 };

std::string_view encoding_name(TransferEncoding encoding);

// For a transport without 8-bit support: 7bit for ASCII text (no control byte but tab and
// line ends) with short lines (the first at most 75 characters, the others 74), Base64 when more than a third of the bytes are outside
// printable ASCII (tab counts as printable) or the content is not UTF-8, else quoted-printable.
TransferEncoding choose_encoding(std::string_view content);

// Every LF, CR and CR LF of the content written as CR LF.
std::string crlf_line_ends(std::string_view text);

// The encoded body: for 7bit the content itself; quoted-printable lines of at most 76
// characters with soft breaks; Base64 lines of 76 characters. Lines end with CR LF; the last
// one has no line end of its own.
std::string encode_body(std::string_view content, TransferEncoding encoding);

struct AttachmentFile {
  std::string filename;
  std::string content;
};

struct OutgoingMessage {
  Mailbox from;
  std::string subject;
  std::vector<Mailbox> to, cc, bcc;  // bcc feeds the envelope; never written in what is sent
  std::optional<std::string> in_reply_to;  // checked ids, without brackets
  std::vector<std::string> references;
  std::string body_text;
  std::vector<AttachmentFile> attachments;
};

// 40 characters drawn at random from the 62 ASCII letters and digits.
std::string random_boundary();

struct BuildOptions {
  std::int64_t date = 0;    // seconds since 1970, written in the local time zone
  std::string boundary;     // of the multipart body; empty: random_boundary()
};

// From, Subject, To, Cc (the two lists only when not empty), Date, In-Reply-To and References
// (when given; References one id a line), MIME-Version, then the body:
// one text/plain part, or multipart/mixed with the text first and one application/octet-stream
// attachment part per file. Header texts are encoded by GMime (RFC 2047, specials quoted) and
// folded; every line ends with CR LF, the last one included.
MailResult<std::string> build_message(const OutgoingMessage& message, const BuildOptions& options);

// The sender's own copy of a built message: a Bcc header naming the blind copies put before its
// MIME-Version line, so that the Sent folder shows whom the message went to. The message as it
// is when there are none.
std::string with_bcc_header(std::string built, const OutgoingMessage& message);

}  // namespace norvel::mail
