/*
 * Decides whether a local name can be sent to the cloud and which stored name it reaches.
 * refused_name_reason trims the name with trim_as_sent, then checks in a fixed order: blank or dot
 * names, length, control bytes, forbidden characters, then reserved names and endings, returning
 * the first sentence met. stored_name_key trims the same way and composes to NFC through GLib,
 * skipping the composition when may_fold shows the name is its own key.
 */
#include "synchro/names.hpp"

#include <glib.h>

#include <array>
#include <memory>

#include "synchro/text.hpp"

namespace synchro {

namespace {

// The white space of ECMAScript's trim: WhiteSpace and LineTerminator.
bool is_trimmed_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Bytes outside A–Z, including every byte of a multibyte UTF-8 sequence, are returned unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The second argument must already be lowercase ASCII; only the name's tail is lowered, so
// "Notes.PART" ends with ".part".
bool ends_with_lowered(std::string_view name, std::string_view lowered) {
  if (name.size() < lowered.size()) return false;
  const std::string_view tail = name.substr(name.size() - lowered.size());
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (ascii_lower(tail[i]) != lowered[i]) return false;
  return true;
}

// The sentences of the page's cloud client (raisonNomRefuse), word for word: the screen shows
// whichever of the two found the name first, and a test holds them together.
constexpr std::string_view kBlank = "Ce nom n’est pas utilisable.";
constexpr std::string_view kTooLong = "Ce nom est trop long pour le serveur : raccourcissez-le.";
constexpr std::string_view kControl = "Ce nom contient un caractère invisible que le serveur refuse.";

// In the client's order of search: the first of these the name holds is the one named.
constexpr std::array<std::string_view, 9> kForbidden = {
    "Ce nom contient le caractère « \\ », que les fichiers partagés ne peuvent pas porter.",
    "Ce nom contient le caractère « / », que les fichiers partagés ne peuvent pas porter.",
    "Ce nom contient le caractère « : », que les fichiers partagés ne peuvent pas porter.",
    "Ce nom contient le caractère « * », que les fichiers partagés ne peuvent pas porter.",
    "Ce nom contient le caractère « ? », que les fichiers partagés ne peuvent pas porter.",
    "Ce nom contient le caractère « \" », que les fichiers partagés ne peuvent pas porter.",
    "Ce nom contient le caractère « < », que les fichiers partagés ne peuvent pas porter.",
    "Ce nom contient le caractère « > », que les fichiers partagés ne peuvent pas porter.",
    "Ce nom contient le caractère « | », que les fichiers partagés ne peuvent pas porter.",
};
// Position i here matches kForbidden[i], so a character's index selects its sentence.
constexpr std::string_view kForbiddenCharacters = "\\/:*?\"<>|";
constexpr std::string_view kReservedName = "Le serveur réserve le nom « .htaccess » à son propre usage.";
constexpr std::string_view kReservedPart =
    "Le serveur réserve la fin « .part » aux fichiers en cours d’envoi : renommez ce fichier.";
constexpr std::string_view kReservedFilepart =
    "Le serveur réserve la fin « .filepart » aux fichiers en cours d’envoi : renommez ce fichier.";

}  // namespace

std::string_view trim_as_sent(std::string_view s) { return trim_code_points(s, &is_trimmed_space); }

// The length limit is in bytes of the trimmed name, not code points: a 251-byte name is too long
// even if it has fewer characters. A control byte returns at once, so it wins over any forbidden
// character in the same name. Forbidden characters are reported in table order, not in order of
// appearance: "a:b\c" gets the backslash sentence.
std::optional<std::string_view> refused_name_reason(std::string_view name) {
  const std::string_view trimmed = trim_as_sent(name);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return kBlank;
  if (trimmed.size() > kLongestCloudName) return kTooLong;
  std::array<bool, kForbiddenCharacters.size()> holds{};
  bool any = false;
  for (const char c : trimmed) {
    if (static_cast<unsigned char>(c) < 0x20) return kControl;
    const std::size_t at = kForbiddenCharacters.find(c);
    if (at != std::string_view::npos) holds[at] = any = true;
  }
  if (any)
    for (std::size_t i = 0; i < holds.size(); ++i)
      if (holds[i]) return kForbidden[i];
  // A size of 9 means the whole name is ".htaccess" in any ASCII case.
  if (trimmed.size() == 9 && ends_with_lowered(trimmed, ".htaccess")) return kReservedName;
  if (ends_with_lowered(trimmed, ".filepart")) return kReservedFilepart;
  if (ends_with_lowered(trimmed, ".part")) return kReservedPart;
  return std::nullopt;
}

bool is_refused_name_sentence(std::string_view text) {
  for (const std::string_view sentence : {kBlank, kTooLong, kControl, kReservedName, kReservedPart, kReservedFilepart})
    if (text == sentence) return true;
  for (const std::string_view sentence : kForbidden)
    if (text == sentence) return true;
  return false;
}

// An empty name is its own key. Any byte of 0x80 or more makes it a candidate, which covers
// non-ASCII spaces that trim_as_sent removes and accents that NFC may compose.
bool may_fold(std::string_view name) {
  if (name.empty()) return false;
  const auto blank = [](unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); };
  if (blank(static_cast<unsigned char>(name.front())) || blank(static_cast<unsigned char>(name.back()))) return true;
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Invalid UTF-8 or a null result from g_utf8_normalize keeps the trimmed bytes as the key; the
// unique_ptr frees GLib's buffer with g_free.
std::string stored_name_key(std::string_view name) {
  const std::string_view trimmed = trim_as_sent(name);
  if (!may_fold(trimmed) || !is_valid_utf8(trimmed)) return std::string(trimmed);
  std::unique_ptr<gchar, decltype(&g_free)> composed(
      g_utf8_normalize(trimmed.data(), static_cast<gssize>(trimmed.size()), G_NORMALIZE_NFC), &g_free);
  return composed ? std::string(composed.get()) : std::string(trimmed);
}

}  // namespace synchro
