/*
 * Reads minisign public-key and signature files and checks data against them with libsodium. Both
 * parsers split the text into lines and Base64-decode fixed lines into blobs of exact length,
 * whose byte offsets give the key id, the key and the signatures. `verify` needs a parsed key and
 * signature: it first matches their key ids, then checks the Ed25519 signature over the data (or
 * over its generic hash when prehashed), then the global signature over that signature and the
 * trusted comment, and gives back the comment only when all three pass.
 */
#include "shell/facilities/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "support.hpp"

namespace shell::minisign {

namespace {

// Every parser refuses longer text before splitting or decoding it, so the work done on any input
// stays bounded.
constexpr std::size_t kMaxFile = 8192;

// Lines without their end ("\n" or "\r\n"); the last line may lack its end.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Empty lines in the middle are kept, so "a\n\nb" gives "a", "" and "b", and the parsers' fixed
  // line indexes count them; a final "\n" adds no empty line because the loop stops once the text
  // is used up.
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool init_sodium() {
  // The local static runs `sodium_init` once, even across threads; every later call reuses its
  // answer, and a result of 1 (already started) also counts as success.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian number in upper-case hex, without leading zeros.
  std::uint64_t v = 0;
  // Starts at id[7], so id[0] ends up as the lowest byte: an id of 01 followed by seven zero bytes
  // gives v = 1 and the text "1".
  for (int i = 7; i >= 0; --i) v = (v << 8) | id[static_cast<std::size_t>(i)];
  // Holds up to 16 hex digits and the terminating NUL.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

Result<PublicKey> parse_public_key_file(std::string_view text) {
  const Err bad{"La clé publique de vérification des signatures est invalide."};
  if (text.size() > kMaxFile) return bad;
  auto lines = split_lines(text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return bad;
  auto raw = base64_decode(lines[1]);
  // 42 bytes are the two-byte tag "Ed", the 8-byte key id at offset 2 and the 32-byte key at
  // offset 10; lines after the second are ignored.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return bad;
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<PublicKey> parse_public_key_config(std::string_view base64_of_file) {
  // The config holds the whole key file in Base64; its length is checked here, and the decoded
  // file again by `parse_public_key_file`.
  if (base64_of_file.size() > kMaxFile) return Err{"La clé publique de vérification des signatures est invalide."};
  auto file = base64_decode(base64_of_file);
  if (!file) return Err{"La clé publique de vérification des signatures est invalide."};
  return parse_public_key_file(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<Signature> parse_signature(std::string_view text) {
  const Err bad{"La signature de la mise à jour est illisible."};
  if (text.size() > kMaxFile) return bad;
  auto lines = split_lines(text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) return bad;
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are a two-byte tag, the 8-byte key id at offset 2 and the 64-byte signature at offset
  // 10; the global signature is a bare 64 bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return bad;
  Signature s;
  if ((*sig)[0] != 'E') return bad;
  // The tag "ED" marks a signature made over the data's hash and "Ed" one over the data itself;
  // any other tag is refused.
  if ((*sig)[1] == 'D') s.prehashed = true;
  else if ((*sig)[1] != 'd') return bad;
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Result<std::string> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  if (!init_sodium()) return Err{"La vérification de la signature est impossible : libsodium n’a pas démarré."};
  // Checked before any cryptography, so a signature from another key is named by both ids instead
  // of failing as a mere mismatch.
  if (sig.key_id != key.key_id)
    return Err{"La signature de la mise à jour vient d’une autre clé (" + key_id_text(sig.key_id) + " au lieu de " +
               key_id_text(key.key_id) + ")."};
  int rc;
  if (sig.prehashed) {
    // The hash fills all crypto_generichash_BYTES_MAX bytes, the length the prehashed signature is
    // checked against.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return Err{"La signature de la mise à jour ne correspond pas au paquet téléchargé."};
  // The global signature covers the 64 signature bytes followed by the trusted comment, so the
  // comment cannot be swapped for another while the data signature still passes.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return Err{"La signature du commentaire de confiance de la mise à jour ne correspond pas."};
  return sig.trusted_comment;
}

}  // namespace shell::minisign
