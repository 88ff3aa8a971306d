// Minisign signatures (Ed25519, plain or over a BLAKE2b-512 prehash, with a signed trusted
// comment), checked with libsodium. Parsers of outside input: sizes are bounded before use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature is over BLAKE2b-512 of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over `signature` then `trusted_comment`
};

// The two-line public-key file ("untrusted comment: …", then the key in Base64).
Result<PublicKey> parse_public_key_file(std::string_view text);
// The configured form: the Base64 text of that whole file.
Result<PublicKey> parse_public_key_config(std::string_view base64_of_file);
// The four-line signature file.
Result<Signature> parse_signature(std::string_view text);

// Checks the key id, the signature over the data and the trusted comment's signature; answers
// the trusted comment. Every refusal names the signature, so callers can tell it from the rest.
Result<std::string> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);

// "C4CCB6B7D6F2EA6": the key id as minisign prints it.
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

}  // namespace shell::minisign
