// "plugin:http|…": the page's requests, each a resource from `fetch` to the end of its body.
#include "shell/facilities/factories.hpp"
#include "support.hpp"

namespace shell::facilities {

namespace {

using http::Header;

Result<std::vector<Header>> read_headers(const FacilityCall& call, const Json& config) {
  std::vector<Header> out;
  auto it = config.find("headers");
  if (it == config.end() || it->is_null()) return out;
  auto bad = [&] { return Err{invalid_argument_text(call.name, "headers", "une liste de paires de textes attendue")}; };
  if (it->is_object()) {
    for (const auto& [k, v] : it->items()) {
      if (!v.is_string()) return bad();
      out.push_back({k, v.get<std::string>()});
    }
    return out;
  }
  if (!it->is_array()) return bad();
  for (const auto& pair : *it) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad();
    out.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
  }
  return out;
}

Result<http::Request> read_request(FacilityCall& call) {
  SHELL_TRY(const Json* config, arg_value(call, "clientConfig"));
  if (!config->is_object()) return Err{invalid_argument_text(call.name, "clientConfig", "un objet attendu")};
  http::Request r;
  SHELL_TRY(auto method, opt_string(call, *config, "method"));
  SHELL_TRY(auto url, opt_string(call, *config, "url"));
  if (!url) return Err{invalid_argument_text(call.name, "url", "la clé est absente")};
  r.method = method.value_or("GET");
  r.url = *url;
  SHELL_TRY(r.headers, read_headers(call, *config));
  SHELL_TRY(auto data, opt_string(call, *config, "data"));
  if (call.has_body) {
    // Sent raw beside the arguments: taken as it came, never re-encoded.
    r.body = std::move(call.body);
    r.has_body = true;
  } else if (data) {
    auto bytes = base64_decode(*data);
    if (!bytes) return Err{invalid_argument_text(call.name, "data", "un texte en Base64 attendu")};
    r.body = ByteBuffer(std::move(*bytes));
    r.has_body = true;
  }
  SHELL_TRY(auto connect, opt_u64(call, *config, "connectTimeout"));
  SHELL_TRY(auto timeout, opt_u64(call, *config, "timeout"));
  SHELL_TRY(auto redirects, opt_u64(call, *config, "maxRedirections"));
  if (connect) r.connect_timeout = std::chrono::milliseconds(*connect);
  if (timeout) r.timeout = std::chrono::milliseconds(*timeout);
  if (redirects) r.max_redirections = static_cast<std::uint32_t>(std::min<std::uint64_t>(*redirects, 100));
  return r;
}

// The account a request names ("account": {"server", "username"}), when it names one.
Result<std::optional<http::AccountName>> read_account(const FacilityCall& call) {
  SHELL_TRY(const Json* config, arg_value(call, "clientConfig"));
  auto it = config->is_object() ? config->find("account") : config->end();
  if (it == config->end() || it->is_null()) return std::optional<http::AccountName>();
  if (!it->is_object()) return Err{invalid_argument_text(call.name, "account", "un objet attendu")};
  SHELL_TRY(auto server, opt_string(call, *it, "server"));
  SHELL_TRY(auto username, opt_string(call, *it, "username"));
  if (!server || !username)
    return Err{invalid_argument_text(call.name, "account", "un serveur et un identifiant attendus")};
  return std::optional<http::AccountName>(http::AccountName{std::move(*server), std::move(*username)});
}

// Answers up to this size travel in the head's answer (as Base64, a third larger).
constexpr std::size_t kWholeBodyBytes = 64 * 1024;

Json head_json(const http::ResponseHead& h, std::uint32_t rid) {
  Json headers = Json::array();
  for (const auto& x : h.headers) headers.push_back({x.name, x.value});
  return {{"status", h.status}, {"statusText", h.status_text}, {"headers", headers}, {"url", h.url}, {"rid", rid}};
}

class HttpFacility final : public TableFacility {
 public:
  HttpFacility(http::ClientSettings settings, http::AccountAuthorizer authorizer)
      : TableFacility("http"), settings_(std::move(settings)), authorizer_(std::move(authorizer)) {
    on("fetch", [this](FacilityCall& call, App& app) {
      if (!call.scope) return call.reply.error("Aucune adresse n’est autorisée pour cette requête.");
      SHELL_TRY_REPLY(auto client, this->client(app));
      SHELL_TRY_REPLY(http::Request r, read_request(call));
      SHELL_TRY_REPLY(auto account, read_account(call));
      auto prepare = [client, scope = *call.scope](http::Request request) -> Result<Json> {
        http::ScopeCheck check = [scope](std::string_view url) { return url_in_scope(scope, url); };
        SHELL_TRY(auto transfer, http::Transfer::prepare(client, std::move(request), std::move(check)));
        return Json(resources().add(std::move(transfer)));
      };
      if (!account) {
        auto rid = prepare(std::move(r));
        return rid ? call.reply.value(*rid) : call.reply.error(rid.error());
      }
      if (!authorizer_) return call.reply.error("Aucun compte ne peut authentifier cette requête.");
      // The store may have to be asked (and may prompt to be unlocked): never on the UI thread.
      auto request = std::make_shared<http::Request>(std::move(r));
      answer_detached(call, [authorizer = authorizer_, account = std::move(*account), request, prepare]() -> Result<Json> {
        SHELL_TRY(auto authorization, authorizer(account));
        if (!authorization) return Err{"Aucun mot de passe n’est enregistré pour ce compte. Reconnectez-vous."};
        request->authorization = std::move(*authorization);
        request->authorization_origin = http::url_origin(account.server);
        return prepare(std::move(*request));
      });
    });
    on("fetch_send", [](FacilityCall& call, App&) {
      auto rid = arg<std::uint32_t>(call, "rid");
      auto t = resource_arg<http::Transfer>(call);
      if (!t) return call.reply.error(t.error());
      answer_detached(call, [t = *t, rid = *rid]() -> Result<Json> {
        SHELL_TRY(auto head, t->send());
        Json answer = head_json(head, rid);
        // A small answer comes whole with its head: the page then makes no call to read it, and
        // the transfer is over.
        if (auto body = t->small_body(kWholeBodyBytes)) {
          answer["body"] = base64_encode(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
          resources().close(rid);
        }
        return answer;
      });
    });
    on("fetch_read_body", [](FacilityCall& call, App&) {
      auto t = resource_arg<http::Transfer>(call);
      if (!t) return call.reply.error(t.error());
      const std::uint32_t rid = *arg<std::uint32_t>(call, "rid");
      auto deflated = opt_bool(call, call.args, "deflate");
      if (!deflated) return call.reply.error(deflated.error());
      const bool deflate = deflated->value_or(false);
      auto ended = [rid](const Result<std::vector<std::uint8_t>>& chunk) {
        if (!chunk || chunk->empty()) resources().close(rid);  // the end, or a failure, frees it
      };
      // Asked for text: each chunk goes as its own raw deflate stream, the end stays empty.
      auto shaped = [deflate](Result<std::vector<std::uint8_t>>&& chunk) -> Result<std::vector<std::uint8_t>> {
        if (!deflate || !chunk || chunk->empty()) return std::move(chunk);
        return http::deflate_raw(*chunk);
      };
      // Most answers are whole by the time their head is read: those bytes, and the end after
      // them, are answered here rather than through a waiting thread and back; only their
      // compression, when asked, leaves this thread.
      if (auto ready = t.value()->try_read_body()) {
        ended(*ready);
        if (!ready->ok()) return call.reply.error(ready->error());
        if (deflate && !ready->value().empty()) {
          return answer_bytes_detached(call, [chunk = std::move(*ready), shaped]() mutable { return shaped(std::move(chunk)); });
        }
        return call.reply.bytes(std::move(*ready).value());
      }
      answer_bytes_detached(call, [t = *t, ended, shaped]() -> Result<std::vector<std::uint8_t>> {
        auto chunk = t->read_body();
        ended(chunk);
        return shaped(std::move(chunk));
      });
    });
    for (const char* name : {"fetch_cancel", "fetch_cancel_body"})
      on_sync(name, [](FacilityCall& call, App&) -> Result<Json> {
        SHELL_TRY(std::uint32_t rid, arg<std::uint32_t>(call, "rid"));
        // Cancelling what already ended is no error: the page's abort may cross the end.
        if (auto t = resources().get<http::Transfer>(rid)) {
          t->cancel();
          resources().close(rid);
        }
        return Json(nullptr);
      });
  }

 private:
  // Made at the first request, so a program that never fetches starts no transfer thread.
  Result<std::shared_ptr<http::Client>> client(const App& app) {
    std::lock_guard lock(m_);
    if (!client_) {
      if (settings_.user_agent.empty())
        settings_.user_agent = app.context().product_name + "/" + app.context().version_text;
      SHELL_TRY(client_, http::Client::create(settings_));
    }
    return client_;
  }

  http::ClientSettings settings_;
  http::AccountAuthorizer authorizer_;
  std::mutex m_;
  std::shared_ptr<http::Client> client_;
};

}  // namespace

std::unique_ptr<Facility> http_facility(http::ClientSettings settings, http::AccountAuthorizer authorizer) {
  return std::make_unique<HttpFacility>(std::move(settings), std::move(authorizer));
}

}  // namespace shell::facilities
