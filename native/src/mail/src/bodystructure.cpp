/*
 * Walks an IMAP BODYSTRUCTURE value to find the first plain-text and the first HTML part worth
 * previewing, and counts other leaves as attachments. walk_bodystructure keeps its own stack of
 * nodes with their section paths and descends multiparts in part order. param_ignore_case reads
 * MIME parameters such as charset and name from a part's key/value list. PreviewPart::section_text
 * turns a kept path into the dotted section a FETCH asks for.
 */
#include "mail/bodystructure.hpp"

#include <utility>

#include "ascii.hpp"

namespace norvel::mail {

using imap::Value;

// Joins the path with dots: {2, 1} gives "2.1", and an empty path an empty string.
std::string PreviewPart::section_text() const {
  std::string out;
  for (std::uint32_t n : section) {
    if (!out.empty()) out += '.';
    out += std::to_string(n);
  }
  return out;
}

std::optional<std::string> param_ignore_case(const Value& params, std::string_view name) {
  if (!params.is_list()) return std::nullopt;
  // Keys and values alternate; a trailing key without a value is skipped, and the first matching
  // key wins: ("CHARSET" "iso-8859-1") searched for "charset" yields "iso-8859-1".
  for (std::size_t i = 0; i + 1 < params.items.size(); i += 2) {
    const Value& k = params.items[i];
    const Value& v = params.items[i + 1];
    if (k.is_text() && v.is_text() && iequals(k.text, name)) return v.text;
  }
  return std::nullopt;
}

namespace {

std::string text_of(const std::vector<Value>& items, std::size_t i) {
  return i < items.size() && items[i].is_text() ? items[i].text : std::string();
}

// Item 5 of a single part is its transfer encoding. A known encoding is returned in lower case
// ("BASE64" gives "base64"), an absent one counts as "7bit", and any other is passed on as sent.
std::string encoding_name(const std::vector<Value>& items) {
  const std::string enc = text_of(items, 5);
  if (enc.empty()) return "7bit";
  for (std::string_view known : {"7bit", "8bit", "binary", "base64", "quoted-printable"})
    if (iequals(enc, known)) return std::string(known);
  return enc;
}

// Text part: type, subtype, params, id, description, encoding, size, lines, md5, disposition.
constexpr std::size_t kTextDisposition = 9;

}  // namespace

BodySummary walk_bodystructure(const Value& body) {
  BodySummary out;
  std::vector<std::pair<const Value*, std::vector<std::uint32_t>>> stack;
  stack.emplace_back(&body, std::vector<std::uint32_t>{});
  while (!stack.empty()) {
    auto [node, path] = std::move(stack.back());
    stack.pop_back();
    if (!node->is_list() || node->items.empty()) continue;
    const auto& items = node->items;
    // A multipart lists its child parts first, then its subtype. The children are pushed last
    // first, so part 1 is popped, and kept, before part 2.
    if (items[0].is_list()) {
      std::size_t children = 0;
      while (children < items.size() && items[children].is_list()) ++children;
      for (std::size_t i = children; i-- > 0;) {
        auto child_path = path;
        // Section numbers are 1-based: in (("text" "plain" …) ("text" "html" …) "alternative") the
        // plain part is section 1 and the HTML part section 2.
        child_path.push_back(static_cast<std::uint32_t>(i + 1));
        stack.emplace_back(&items[i], std::move(child_path));
      }
      continue;
    }
    // A non-text leaf counts as one attachment and is not descended into, message/rfc822 included.
    if (!iequals(text_of(items, 0), "text")) {
      ++out.attachments;  // attached messages, images, applications...
      continue;
    }
    const Value* dsp = items.size() > kTextDisposition && items[kTextDisposition].is_list() ? &items[kTextDisposition] : nullptr;
    // A disposition list, when present, decides: only "attachment" counts, so an inline part with
    // a name stays a preview candidate. Without one, a name parameter makes the part an
    // attachment.
    const bool attachment =
        dsp != nullptr ? (!dsp->items.empty() && dsp->items[0].is_text() && iequals(dsp->items[0].text, "attachment"))
                       : param_ignore_case(items.size() > 2 ? items[2] : Value{}, "name").has_value();
    if (attachment) {
      ++out.attachments;
      continue;
    }
    PreviewPart part;
    // A single-part message has an empty path, and IMAP addresses its body as section 1.
    part.section = path.empty() ? std::vector<std::uint32_t>{1} : path;
    part.encoding = encoding_name(items);
    part.charset = param_ignore_case(items.size() > 2 ? items[2] : Value{}, "charset").value_or("utf-8");
    part.html = iequals(text_of(items, 1), "html");
    auto& slot = part.html ? out.html : out.plain;
    // Only the first part of each kind in section order is kept; later ones are neither previewed
    // nor counted.
    if (!slot) slot = std::move(part);
  }
  return out;
}

}  // namespace norvel::mail
