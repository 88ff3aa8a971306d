// The command channel's request checks and answer forms.
#include "shell/channel.hpp"

#include "percent.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "scripts/channel.hpp"
#include "shell/schemes.hpp"
#include "shell/system_error.hpp"

namespace shell {

namespace {

// Differences are OR-ed together, so the loop's time does not depend on where the first mismatch
// is. Only a length difference returns early.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

constexpr std::string_view kRefused = "Appel refusé : il ne vient pas de la page de NorvelSuite.";

}  // namespace

// Fills 32 bytes from getrandom, retrying short reads and EINTR, and renders them as 64 lowercase
// hex characters. Any other error is returned as text.
Result<std::string> make_channel_token() {
  std::array<unsigned char, 32> raw{};
  std::size_t got = 0;
  while (got < raw.size()) {
    const ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{"le générateur aléatoire du système ne répond pas : " + system_error_text(errno)};
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Only an octet-stream body gets the raw-body limit, and every other type gets the call limit.
std::size_t channel_body_limit(std::string_view content_type) {
  return content_type.starts_with("application/octet-stream") ? kMaxRawBody : kMaxCallBody;
}

// The start size is the announced length, or 64 KiB when none is announced, capped at limit+1 so
// that an excess can be seen. Once the buffer is full, a one-byte probe decides: 0 ends the read,
// otherwise the storage doubles. With 100 announced and a limit of 1000, the buffer fills to 100,
// the probe finds more, and the storage grows to 200 holding 101 bytes. Any reader failure gives
// nullopt. A result longer than limit is returned, not refused.
std::optional<ByteBuffer> read_channel_body(std::size_t announced, std::size_t limit, const BodyReader& read) {
  // Storage of the announced length, not filled first: an upload's chunk then takes the block the
  // last chunk left, with no zeroing and no fresh pages to fault in.
  ByteBuffer out = ByteBuffer::uninitialised(std::min(announced == 0 ? 65536 : announced, limit + 1));
  std::size_t filled = 0;
  for (;;) {
    const auto got = read(out.data() + filled, out.size() - filled);
    if (!got) return std::nullopt;
    filled += *got;
    if (filled < out.size() || filled > limit) break;  // the end came first, or too much already
    std::uint8_t more = 0;
    const auto extra = read(&more, 1);
    if (!extra) return std::nullopt;
    if (*extra == 0) break;
    ByteBuffer larger = ByteBuffer::uninitialised(std::min(out.size() * 2, limit + 1));
    std::memcpy(larger.data(), out.data(), filled);
    larger.data()[filled++] = more;
    out = std::move(larger);
  }
  out.shrink_to(filled);
  return out;
}

Result<CommandCall> read_channel_request(ChannelRequest request, std::string_view token,
                                         std::string_view main_window) {
  // The origin alone cannot tell the top frame from a same-origin sub-frame: the token can.
  if (request.method != "POST" || request.window != main_window || request.origin != kPageOrigin ||
      token.empty() || !constant_time_equal(request.token, token))
    return Err{std::string(kRefused)};
  const std::string prefix = std::string(kChannelOrigin) + "/";
  if (!request.uri.starts_with(prefix)) return Err{std::string(kRefused)};
  const std::string_view raw = std::string_view(request.uri).substr(prefix.size());
  if (raw.empty() || raw.find_first_of("?#/") != std::string_view::npos)
    return Err{"Appel refusé : nom de commande invalide."};
  auto name = detail::percent_decode(raw, detail::Malformed::Refuse);
  if (!name || name->empty()) return Err{"Appel refusé : nom de commande invalide."};
  const bool raw_body = request.content_type.starts_with("application/octet-stream");
  // A raw body is also refused when its arguments text exceeds the call limit.
  if (request.body.size() > channel_body_limit(request.content_type) || (raw_body && request.args.size() > kMaxCallBody))
    return Err{"Appel refusé : les arguments de la commande « " + *name + " » sont trop volumineux."};

  CommandCall call;
  call.name = std::move(*name);
  call.window = request.window;
  // Raw bytes stay as they came; the record then travels percent-encoded in its header.
  std::string decoded_args;
  if (raw_body) {
    auto args = detail::percent_decode(request.args, detail::Malformed::Refuse);
    if (!args) return Err{"Les arguments de la commande « " + call.name + " » ne sont pas un objet JSON valide."};
    decoded_args = std::move(*args);
  }
  const std::string_view text = raw_body ? std::string_view(decoded_args)
                                    : std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size());
  if (!text.empty()) {
    auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_null()))
      return Err{"Les arguments de la commande « " + call.name + " » ne sont pas un objet JSON valide."};
    if (parsed.is_object()) call.args = std::move(parsed);
  }
  if (raw_body) {
    call.body = std::move(request.body);
    call.has_body = true;
  }
  return call;
}

// Answers go out as 403 for a refusal, 204 with an empty body for a preflight, 200 for JSON or
// bytes, and 400 for a command error.
ChannelAnswer channel_refusal(std::string text) { return {403, "text/plain; charset=utf-8", ByteBuffer(std::move(text))}; }
ChannelAnswer channel_preflight() { return {204, "text/plain; charset=utf-8", {}}; }
ChannelAnswer answer_json(std::string compact_json) { return {200, "application/json", ByteBuffer(std::move(compact_json))}; }
ChannelAnswer answer_bytes(ByteBuffer bytes) { return {200, "application/octet-stream", std::move(bytes)}; }
ChannelAnswer answer_error(std::string text) { return {400, "text/plain; charset=utf-8", ByteBuffer(std::move(text))}; }

// Only the page origin, POST and the shell's own request headers are allowed. Every answer is
// marked no-store.
std::vector<std::pair<std::string, std::string>> channel_answer_headers() {
  return {{"Access-Control-Allow-Origin", std::string(kPageOrigin)},
          {"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", "Content-Type, " + std::string(kTokenHeader) + ", " + std::string(kArgsHeader) + ", " +
                                                std::string(kLengthHeader)},
          {"Access-Control-Expose-Headers", "Content-Type"},
          {"Cache-Control", "no-store"},
          {"Vary", "Origin"}};
}

// The source runs inside a strict arrow-function body, followed by a call of entry with the
// settings. With entry "f" and settings {"a":1}, the text ends "f({"a":1});})();". Invalid UTF-8
// in the settings is replaced rather than thrown.
std::string page_script(std::string_view source, std::string_view entry, const nlohmann::json& settings) {
  // ASCII only: no line or paragraph separator can end the script's call early.
  const std::string args = settings.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string s;
  s.reserve(source.size() + entry.size() + args.size() + 40);
  s += "(()=>{\"use strict\";\n";
  s += source;
  s += "\n";
  s += entry;
  s += "(" + args + ");})();";
  return s;
}

// The page receives the token together with the channel base and the header and event names it
// must use.
std::string channel_script(std::string_view token) {
  return page_script(scripts::kChannel, "installChannel",
                     {{"token", token},
                      {"base", std::string(kChannelOrigin) + "/"},
                      {"marker", kShellMarker},
                      {"tokenHeader", kTokenHeader},
                      {"argsHeader", kArgsHeader},
                      {"lengthHeader", kLengthHeader},
                      {"requestEvent", kChannelRequestEvent}});
}

}  // namespace shell
