// The command channel's request checks and answer forms.
#include "shell/channel.hpp"

#include "percent.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "shell/schemes.hpp"

namespace shell {

namespace {

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string json_string_literal(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

constexpr std::string_view kRefused = "Appel refusé : il ne vient pas de la page de NorvelSuite.";

}  // namespace

Result<std::string> make_channel_token() {
  std::array<unsigned char, 32> raw{};
  std::size_t got = 0;
  while (got < raw.size()) {
    const ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{std::string("le générateur aléatoire du système ne répond pas : ") + std::strerror(errno)};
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

std::size_t channel_body_limit(std::string_view content_type) {
  return content_type.starts_with("application/octet-stream") ? kMaxRawBody : kMaxCallBody;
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
    call.body = ByteBuffer(std::move(request.body));
    call.has_body = true;
  }
  return call;
}

ChannelAnswer channel_refusal(std::string text) { return {403, "text/plain; charset=utf-8", ByteBuffer(std::move(text))}; }
ChannelAnswer channel_preflight() { return {204, "text/plain; charset=utf-8", {}}; }
ChannelAnswer answer_json(std::string compact_json) { return {200, "application/json", ByteBuffer(std::move(compact_json))}; }
ChannelAnswer answer_bytes(ByteBuffer bytes) { return {200, "application/octet-stream", std::move(bytes)}; }
ChannelAnswer answer_error(std::string text) { return {400, "text/plain; charset=utf-8", ByteBuffer(std::move(text))}; }

std::vector<std::pair<std::string, std::string>> channel_answer_headers() {
  return {{"Access-Control-Allow-Origin", std::string(kPageOrigin)},
          {"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", "Content-Type, " + std::string(kTokenHeader) + ", " + std::string(kArgsHeader)},
          {"Access-Control-Expose-Headers", "Content-Type"},
          {"Cache-Control", "no-store"},
          {"Vary", "Origin"}};
}

std::string channel_script(std::string_view token) {
  // Captured before any page script runs, so neither the page nor a same-origin frame can
  // swap fetch or JSON.stringify to read the token. The channel goes only to a function of the
  // top frame's own realm: a same-origin frame asking with one of its own gets nothing.
  std::string s;
  s += "(()=>{\"use strict\";";
  s += "const token=" + json_string_literal(token) + ";";
  s += "const base=" + json_string_literal(std::string(kChannelOrigin) + "/") + ";";
  s += "const f=window.fetch.bind(window),str=JSON.stringify,enc=encodeURIComponent,fp=Function.prototype,"
       "proto=Object.getPrototypeOf;";
  s += "Object.defineProperty(window," + json_string_literal(kShellMarker) +
       ",{value:true,enumerable:false,writable:false,configurable:false});";
  // Raw bytes (an ArrayBuffer or a view) go as the body itself, the arguments in a header.
  s += "async function invoke(cmd,args,bytes){";
  s += "const raw=bytes!==undefined&&bytes!==null;";
  s += "const record=args===undefined?\"{}\":str(args);";
  s += "const headers={\"Content-Type\":raw?\"application/octet-stream\":\"application/json\"," +
       json_string_literal(kTokenHeader) + ":token};";
  s += "if(raw)headers[" + json_string_literal(kArgsHeader) + "]=enc(record);";
  s += "const r=await f(base+enc(String(cmd)),{method:\"POST\",cache:\"no-store\",headers,body:raw?bytes:record});";
  s += "const type=r.headers.get(\"Content-Type\")||\"\";";
  s += "if(!r.ok){throw await r.text();}";
  s += "if(type.startsWith(\"application/json\")){return JSON.parse(await r.text());}";
  s += "return await r.arrayBuffer();}";
  s += "const channel=Object.freeze({invoke});";
  s += "window.addEventListener(" + json_string_literal(kChannelRequestEvent) +
       ",e=>{const d=e.detail;if(typeof d===\"function\"&&proto(d)===fp)d(channel);});";
  s += "})();";
  return s;
}

}  // namespace shell
