// The command channel's checks and answer forms, shared by every backend: the page POSTs the
// JSON argument record to "<channel scheme>://localhost/<command>" with the per-run token; the
// answer is JSON, raw bytes or an error text with an error status.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.hpp"
#include "shell/result.hpp"

namespace shell {

// The boolean marker the channel script sets in the top frame's global scope.
inline constexpr std::string_view kShellMarker = "__NORVEL_SHELL__";
// DOM events on the page's window: the page-side package asks for the channel with the first,
// native events arrive as the second.
inline constexpr std::string_view kChannelRequestEvent = "norvel-shell:channel";
inline constexpr std::string_view kPageEventName = "norvel-shell:event";

// Header that carries the per-run token; the channel script is the only holder of the token.
inline constexpr std::string_view kTokenHeader = "X-Norvel-Token";
// Header that carries the argument record (percent-encoded JSON) of a call whose body is raw
// bytes (Content-Type application/octet-stream).
inline constexpr std::string_view kArgsHeader = "X-Norvel-Args";
// Header that gives a raw body's length: the web view announces none to the scheme handler, which
// then sizes the body's storage from it (only a hint: the body read is what counts).
inline constexpr std::string_view kLengthHeader = "X-Norvel-Length";
// Calls whose argument record is larger are refused before it is parsed.
inline constexpr std::size_t kMaxCallBody = std::size_t{16} << 20;
// The largest raw body (an upload's chunk).
inline constexpr std::size_t kMaxRawBody = std::size_t{64} << 20;

struct ChannelRequest {
  std::string method;       // "POST"
  std::string uri;          // "norvel-ipc://localhost/platform_info"
  std::string origin;       // the request's Origin header ("" when absent)
  std::string token;        // the token header ("" when absent)
  std::string window;       // label of the window whose web view sent it
  std::string content_type;  // "application/octet-stream": the body is raw, the arguments in kArgsHeader
  std::string args;          // the kArgsHeader value ("" when absent)
  ByteBuffer body;
};

// The body limit of a request of that content type.
std::size_t channel_body_limit(std::string_view content_type);

// Reads into what it is given until that is full or the body ends; answers how much it wrote, or
// nothing when the read failed.
using BodyReader = std::function<std::optional<std::size_t>(std::uint8_t* into, std::size_t size)>;

// A request's body, at most `limit` + 1 bytes so that an oversized one is seen as such without
// reading it all; nothing when a read failed (never a body cut short). `announced` (0: unknown)
// sizes the storage only: a body longer or shorter than announced still comes as it is.
std::optional<ByteBuffer> read_channel_body(std::size_t announced, std::size_t limit, const BodyReader& read);

struct ChannelAnswer {
  int status = 200;
  std::string content_type;  // application/json, application/octet-stream, text/plain
  ByteBuffer body;
};

// A random token for this run (hex of 32 bytes from the system's generator).
Result<std::string> make_channel_token();

// The call the request carries, or the refusal to answer (nothing runs). `main_window` is the
// only window whose page may call.
Result<CommandCall> read_channel_request(ChannelRequest request, std::string_view token,
                                         std::string_view main_window);
ChannelAnswer channel_refusal(std::string text);  // 403
ChannelAnswer channel_preflight();                // 204 for an OPTIONS request
ChannelAnswer answer_json(std::string compact_json);
ChannelAnswer answer_bytes(ByteBuffer bytes);
ChannelAnswer answer_error(std::string text);  // 400 with the text

// The channel script for the top frame: the boolean marker, then the invoke function that the
// page-side package finds through a DOM event (no other global).
std::string channel_script(std::string_view token);

// A script the shell injects: the text of one of its script files, which declares `entry`,
// called once with `settings` inside a strict scope of its own, so the page sees none of its
// names.
std::string page_script(std::string_view source, std::string_view entry, const nlohmann::json& settings);

// Headers every channel answer carries (CORS for the app's origin only).
std::vector<std::pair<std::string, std::string>> channel_answer_headers();

}  // namespace shell
