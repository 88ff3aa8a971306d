// Reading a BODYSTRUCTURE: how many attachments a message has and which text part its preview
// comes from. Pure: a parsed value in, a summary out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/imap_parser.hpp"

namespace norvel::mail {

// The part a preview is read from. Messages with equal preview parts are fetched together.
struct PreviewPart {
  std::vector<std::uint32_t> section;  // part numbers; [1] for a single-part message
  std::string encoding;                // "7bit", "base64", "quoted-printable", ...
  std::string charset;
  bool html = false;

  bool operator==(const PreviewPart&) const = default;
  std::string section_text() const;  // "1.2"
};

struct BodySummary {
  std::uint32_t attachments = 0;
  std::optional<PreviewPart> plain;  // first non-HTML text candidate
  std::optional<PreviewPart> html;   // first HTML candidate
};

// Depth first, children in order, with an explicit stack; an attached message is not entered.
BodySummary walk_bodystructure(const imap::Value& body);

// Value of the first parameter named `name` (ASCII case ignored) of a parameter list or NIL.
std::optional<std::string> param_ignore_case(const imap::Value& params, std::string_view name);

}  // namespace norvel::mail
