// The two custom schemes: the page protocol over the asset table (policy header on HTML), and the
// command channel (own origin, window "main", per-run token; JSON, bytes or an error text).
#include <charconv>
#include <cstring>

#include "answer_stream.hpp"
#include "internal.hpp"
#include "shell/schemes.hpp"

namespace shell::gtk {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, ByteBuffer body,
            const Headers& headers) {
  const std::size_t size = body.size();
  // The answer's own storage goes to WebKit: GBytes frees it once the page has read it.
  ByteBuffer::Handover given = std::move(body).hand_over();
  GBytes* bytes = given.release != nullptr ? g_bytes_new_with_free_func(given.data, given.size, given.release, given.owner)
                                           : g_bytes_new_static("", 0);
  auto stream = GRef<GInputStream>::adopt(answer_stream_new(bytes));
  g_bytes_unref(bytes);
  auto response = GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header set replaces the content type given above: repeat it, or the page cannot see it.
  if (!content_type.empty()) soup_message_headers_replace(h, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_replace(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_answer(WebKitURISchemeRequest* request, ChannelAnswer a) {
  finish(request, a.status, a.content_type, std::move(a.body), channel_answer_headers());
}

std::string header(SoupMessageHeaders* h, const char* name) {
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

// The web view announces no Content-Length to the scheme handler: the channel's own header gives
// a raw body's length.
std::optional<ByteBuffer> read_body(WebKitURISchemeRequest* request, SoupMessageHeaders* headers, std::size_t limit) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return ByteBuffer();
  auto owned = GRef<GInputStream>::adopt(in);
  std::size_t announced = headers ? static_cast<std::size_t>(soup_message_headers_get_content_length(headers)) : 0;
  if (announced == 0) {
    const std::string given = header(headers, std::string(kLengthHeader).c_str());
    std::from_chars(given.data(), given.data() + given.size(), announced);
  }
  return read_channel_body(announced, limit, [in](std::uint8_t* into, std::size_t size) -> std::optional<std::size_t> {
    gsize got = 0;
    if (!g_input_stream_read_all(in, into, size, &got, nullptr, nullptr)) return std::nullopt;
    return got;
  });
}

// Answers may come from any thread; the request is finished on the UI thread.
class ChannelSink final : public ReplySink {
 public:
  ChannelSink(GtkApp& app, WebKitURISchemeRequest* request)
      : app_(app), request_(GRef<WebKitURISchemeRequest>::share(request)) {}
  void json(std::string compact_json) override { send(answer_json(std::move(compact_json))); }
  void bytes(ByteBuffer data) override { send(answer_bytes(std::move(data))); }
  void error(std::string text) override { send(answer_error(std::move(text))); }

 private:
  void send(ChannelAnswer a) {
    auto request = std::make_shared<GRef<WebKitURISchemeRequest>>(std::move(request_));
    auto answer = std::make_shared<ChannelAnswer>(std::move(a));
    auto deliver = [request, answer] { finish_answer(request->get(), std::move(*answer)); };
    if (app_.on_ui_thread()) deliver(); else app_.dispatch(deliver);
  }
  GtkApp& app_;
  GRef<WebKitURISchemeRequest> request_;
};

}  // namespace

std::string page_csp_header(const AppContext& context) {
  std::string csp = csp_text(context.csp);
  const bool has_script_src = std::any_of(context.csp.begin(), context.csp.end(),
                                          [](const CspDirective& d) { return d.name == "script-src"; });
  // The module scripts are named files of our own origin: 'self' must stay beside the hashes.
  if (!has_script_src && !context.assets.script_hashes().empty()) {
    csp += "; script-src 'self'";
    for (std::string_view h : context.assets.script_hashes()) {
      csp += ' ';
      csp += h;
    }
  }
  return csp;
}

void GtkApp::serve_page(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (const auto& hook = builder().page_answers()) {
    if (auto answer = hook(path ? path : "/")) {
      finish(request, 200, answer->content_type, std::move(answer->body), {});
      return;
    }
  }
  ServedAsset served = serve_asset(context().assets, path ? path : "/");
  Headers headers;
  if (served.is_html) headers.emplace_back("Content-Security-Policy", page_csp_header(context()));
  finish(request, served.status, served.content_type, std::move(served.body), headers);
}

void GtkApp::serve_channel(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  ChannelRequest r;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "";
  if (r.method == "OPTIONS") {
    finish_answer(request, channel_preflight());
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  r.uri = uri ? uri : "";
  r.origin = header(h, "Origin");
  r.token = header(h, std::string(kTokenHeader).c_str());
  r.content_type = header(h, "Content-Type");
  r.args = header(h, std::string(kArgsHeader).c_str());
  GtkShellWindow* w = window_for_view(webkit_uri_scheme_request_get_web_view(request));
  r.window = w ? w->label() : "";
  auto body = read_body(request, h, channel_body_limit(r.content_type));
  if (!body) {
    finish_answer(request, channel_refusal("Appel refusé : le corps de la requête n’a pas pu être lu."));
    return;
  }
  r.body = std::move(*body);
  auto call = read_channel_request(std::move(r), token_, "main");
  if (!call) {
    finish_answer(request, channel_refusal(call.error()));
    return;
  }
  call->reply = Reply(std::make_shared<ChannelSink>(*this, request));
  handle_call(std::move(*call), true);
}

}  // namespace shell::gtk
