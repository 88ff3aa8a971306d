// libcurl multi loop behind the page's HTTP facility. Redirects are followed here, hop by hop,
// so that every target passes the scope before a byte goes to it.
#include "shell/facilities/http.hpp"

#include <curl/curl.h>
#include <malloc.h>
#include <string.h>
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace shell::http {

namespace {

using Clock = std::chrono::steady_clock;

// A share of the body worth waking a reader for before the loop's round is over.
constexpr std::size_t kOfferBytes = std::size_t{1} << 20;

// Lets UrlHandle release its CURLU through curl_url_cleanup on every return path, so the early
// error returns in parse_url and follow leak nothing.
struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;

// Text handed out by curl_url_get has to go back through curl_free; CurlText ties that release to
// scope.
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// Lowers ASCII A–Z only, with no locale involved; every other byte, UTF-8 included, passes
// unchanged, e.g. "Content-Type" gives "content-type".
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return out;
}

// Compares header names case-insensitively by building two lowered copies on each call.
bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// Gives nothing both when curl reports an error and when the part is absent, such as a URL without
// a user, which is how checked_url detects embedded credentials.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  CurlText owned(out);
  return std::string(owned.get());
}

// Copies the text so curl receives a NUL-terminated string; the copy is parsed into a fresh CURLU
// that the caller owns.
Result<UrlHandle> parse_url(std::string_view text) {
  UrlHandle u(curl_url());
  if (!u) return Err{"Mémoire insuffisante pour analyser l’adresse."};
  std::string s(text);
  // The explicit length 3 keeps the NUL among the searched bytes; an embedded NUL would otherwise
  // silently cut the c_str() that curl reads.
  if (s.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos ||
      curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK)
    return Err{"Adresse invalide : " + s};
  return u;
}

// Shared checks of the address a request or a redirect goes to.
Result<std::string> checked_url(CURLU* u, std::string_view original) {
  auto scheme = url_part(u, CURLUPART_SCHEME);
  if (!scheme || (*scheme != "https" && *scheme != "http"))
    return Err{"Adresse refusée, seuls http et https sont pris en charge : " + std::string(original)};
  auto host = url_part(u, CURLUPART_HOST);
  if (!host || host->empty()) return Err{"Adresse invalide : " + std::string(original)};
  // Credentials written into the address are refused outright rather than stripped.
  if (url_part(u, CURLUPART_USER) || url_part(u, CURLUPART_PASSWORD))
    return Err{"Adresse refusée : elle contient un identifiant : " + std::string(original)};
  auto full = url_part(u, CURLUPART_URL);
  if (!full) return Err{"Adresse invalide : " + std::string(original)};
  // The fragment never goes to the server; dropping it keeps the checked and fetched texts equal.
  if (auto hash = full->find('#'); hash != std::string::npos) full->resize(hash);
  return *full;
}

}  // namespace

std::string url_origin(std::string_view url) {
  auto u = parse_url(url);
  if (!u) return {};
  auto scheme = url_part(u->get(), CURLUPART_SCHEME).value_or("");
  auto host = lower(url_part(u->get(), CURLUPART_HOST).value_or(""));
  char* port = nullptr;
  std::string p;
  // CURLU_DEFAULT_PORT makes curl report the scheme's default port when none is written; if no
  // port comes back, the origin ends in a bare ':'.
  if (curl_url_get(u->get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
    p = port;
    curl_free(port);
  }
  if (scheme.empty() || host.empty()) return {};
  return scheme + "://" + host + ":" + p;
}

namespace {

// libcurl writes what a request sends (its request line and headers, an Authorization value
// among them) into buffers of its own and frees them as they are: its allocations go through
// these, which overwrite a block before handing it back.
void wiped_free(void* p) {
  // malloc_usable_size can exceed what was asked for, so the slack past the requested size is
  // wiped as well.
  if (!p) return;
  explicit_bzero(p, malloc_usable_size(p));
  std::free(p);
}

// Grows by a fresh block plus a copy, so that the old block can be wiped before it is freed; a
// size that fits the current usable size returns the same block, so shrinking never moves data.
void* wiped_realloc(void* p, size_t n) {
  if (!p) return std::malloc(n);
  const size_t had = malloc_usable_size(p);
  if (n <= had) return p;
  void* grown = std::malloc(n);
  if (!grown) return nullptr;
  // n is above had here, so copying the old usable size stays inside the new block.
  std::memcpy(grown, p, had);
  wiped_free(p);
  return grown;
}

// Copies through std::malloc so that wiped_free, which ends in std::free, can later release the
// copy.
char* plain_strdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

// New blocks hold nothing yet, so allocation needs no wiping; all wiping happens on release or on
// growth.
void* plain_malloc(size_t n) { return std::malloc(n); }
void* plain_calloc(size_t count, size_t size) { return std::calloc(count, size); }

// Zeroes the text of every line (not its terminator) before the list is freed; end_hop applies it
// only to the header list, which may carry the Authorization line.
void wipe_lines(curl_slist* list) {
  for (; list; list = list->next)
    if (list->data) explicit_bzero(list->data, std::strlen(list->data));
}

// Accepts the token characters: digits, letters and the listed symbols. `c | 0x20` folds ASCII
// upper case onto lower case so one range covers both, and `c != 0` is needed because strchr
// matches the string's own terminator when asked for 0.
bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Empty text is not a token, so an empty method or header name is refused.
bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Refuses only CR, LF and NUL, the bytes that could end a header line early or cut curl's C
// string.
bool valid_header_value(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Headers the client writes itself; a page value would contradict the framing it sends.
bool is_framing_header(std::string_view name) {
  static constexpr std::string_view kNames[] = {"host", "content-length", "transfer-encoding", "connection",
                                                "keep-alive", "upgrade", "te", "trailer"};
  const std::string l = lower(name);
  return std::find(std::begin(kNames), std::end(kNames), l) != std::end(kNames);
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return iequals(h.name, name); });
}

// Erases every header whose name matches any of `names` ignoring case, so duplicates all go.
void remove_headers(std::vector<Header>& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const Header& h) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return iequals(h.name, n); });
  });
}

// The announced length of a body; nothing when absent or unreadable.
std::optional<std::uint64_t> content_length(const std::vector<Header>& headers) {
  // Only the first Content-Length header is read.
  auto h = std::find_if(headers.begin(), headers.end(), [](const Header& x) { return iequals(x.name, "content-length"); });
  if (h == headers.end()) return std::nullopt;
  std::uint64_t n = 0;
  const std::string& v = h->value;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // from_chars has to consume the whole value: "12x", "-1" and values above the uint64 range all
  // give nothing.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// Only these statuses are followed; other 3xx answers such as 300 or 304 reach the reader as
// ordinary responses.
bool is_redirect_status(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Trailing CR and LF are removed as well, because curl hands header lines over with their line
// ending.
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

// Prefers the detailed text curl wrote into CURLOPT_ERRORBUFFER when it is non-empty, and falls
// back to curl's generic text for the code; certificate and TLS codes share one message.
std::string transport_error_text(CURLcode code, const char* detail) {
  std::string cause = (detail && *detail) ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "Le serveur n’a pas répondu à temps (" + cause + ").";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CONNECT_ERROR:
      return "La connexion sécurisée au serveur a échoué (" + cause + ").";
    default:
      return "La connexion au serveur a échoué (" + cause + ").";
  }
}

}  // namespace

// Parses and checks the address; the returned text is what both the scope check and the fetch use.
Result<std::string> normalise_url(std::string_view url) {
  SHELL_TRY(UrlHandle u, parse_url(url));
  return checked_url(u.get(), url);
}

// ---------------------------------------------------------------------------------------------
// State shared between the reader's threads and the loop. Guarded by `m`.

struct Transfer::State {
  // start moves this into Active::hop, so once the loop has taken the request it holds a
  // moved-from value.
  Request request;  // url normalised
  // Kept for the whole transfer because follow checks every redirect target against it.
  ScopeCheck scope;

  std::mutex m;
  std::condition_variable cv;
  // Set by send; a second send on the same transfer is refused.
  bool started = false;
  bool cancelled = false;
  bool finished = false;  // the loop is done with it (success or failure)
  // Set once, by on_header, when the final head arrives; send waits for it.
  std::optional<ResponseHead> head;
  // fail keeps the first message only; later failures do not overwrite it.
  std::optional<std::string> error;
  // Received body bytes not yet taken; take_body either swaps the whole vector out or cuts a share
  // from its front.
  std::vector<std::uint8_t> buffer;
  // Bytes of `buffer` offered to readers: the loop offers them once per round of transfers, or
  // mid-round past kOfferBytes, not at each piece curl hands over, so that a fast body is read
  // in large shares and its thread is not woken for every TLS record.
  bool offered = false;
  std::optional<std::uint64_t> announced;  // the body's length as its head gives it (0: no body)
  // Counts every body byte appended; on_body uses it to size its reservation against the announced
  // length.
  std::uint64_t received = 0;
  // Set only when curl finishes the final hop successfully.
  bool body_done = false;
  // Cleared by take_body, which then posts a resume to the loop.
  bool paused = false;  // the loop paused the transfer because the buffer is full
  // At least 1, as set by prepare; once the buffer holds bytes, a piece that would take it past
  // this size pauses the transfer.
  std::size_t limit = 0;

  // Also marks the state finished, so a later cancel posts nothing, and wakes every waiter in send
  // or in the read methods.
  void fail(std::string text) {
    std::lock_guard lock(m);
    if (!error) error = std::move(text);
    finished = true;
    cv.notify_all();
  }
};

// ---------------------------------------------------------------------------------------------
// The loop: owns the multi handle and every easy handle; everything curl runs on its thread.

struct Client::Loop {
  // One per transfer in flight; it lives in a std::list, so its address stays fixed across hops
  // and curl's callbacks can receive it as user data.
  struct Active {
    std::shared_ptr<Transfer::State> state;
    CURL* easy = nullptr;
    // These three lists are built in start_hop and freed in end_hop, once per hop.
    curl_slist* resolve_list = nullptr;
    curl_slist* connect_list = nullptr;
    curl_slist* header_list = nullptr;
    // Starts as the page's request and is rewritten by follow for each redirect.
    Request hop;  // method, URL, headers and body of the current hop
    std::uint32_t redirects = 0;
    // Set once, in start, and not reset per hop, so the deadline before a head spans the whole
    // redirect chain.
    Clock::time_point started{};
    Clock::time_point last_activity{};
    // per hop
    long status = 0;
    std::string status_text;
    std::vector<Header> resp_headers;
    bool in_redirect = false;
    std::string location;
    // Once true, any further header lines are trailers and are ignored.
    bool head_published = false;
    // The loop's own record of the pause, kept apart from State::paused, which readers clear
    // before the resume job runs.
    bool paused = false;
    bool delivered = false;  // bytes added to the buffer this round, not yet offered
    char errbuf[CURL_ERROR_SIZE] = {};
  };

  const ClientSettings* settings = nullptr;
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex qm;
  // Jobs posted by reader threads; the loop runs them at the start of each round.
  std::vector<std::function<void()>> queue;
  bool stopping = false;  // guarded by qm
  std::list<Active> active;
  // Maps an easy handle back to its list node for on_done; std::list iterators stay valid when
  // other nodes are erased.
  std::unordered_map<CURL*, std::list<Active>::iterator> by_easy;

  // Queues under qm and then wakes curl_multi_poll, so the job runs without waiting for the poll's
  // timeout of up to a second.
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(qm);
      queue.push_back(std::move(fn));
    }
    curl_multi_wakeup(multi);
  }

  // --- callbacks (loop thread) ---

  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    // Called by curl once per header line of each hop; a status line starts a fresh head, and a
    // blank line ends one.
    auto* a = static_cast<Active*>(user);
    const size_t len = size * n;
    std::string_view line(data, len);
    // The emptiness test also keeps the line.front() calls below from reading an empty line.
    if (a->head_published || line.empty()) return len;  // trailers
    // The reason phrase follows the second space: "HTTP/1.1 404 Not Found\r\n" gives "Not Found".
    if (line.starts_with("HTTP/")) {
      a->resp_headers.clear();
      a->status_text.clear();
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        auto rest = line.substr(sp + 1);
        auto sp2 = rest.find(' ');
        a->status_text = sp2 == std::string_view::npos ? std::string() : trim(rest.substr(sp2 + 1));
      }
      return len;
    }
    // The code comes from curl rather than from the status line that was parsed above.
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(a->easy, CURLINFO_RESPONSE_CODE, &code);
      // For an interim head such as 100 Continue, its headers are cleared when the next status
      // line arrives.
      if (code < 200) return len;  // an interim answer; the real head follows
      a->status = code;
      // Only when redirections are allowed and a Location header is present; the last Location
      // wins. A 3xx without Location, or any 3xx when max_redirections is 0, is published as the
      // final answer.
      if (a->hop.max_redirections > 0 && is_redirect_status(code)) {
        for (const auto& h : a->resp_headers)
          if (iequals(h.name, "location")) {
            a->in_redirect = true;
            a->location = h.value;
          }
        if (a->in_redirect) return len;
      }
      a->head_published = true;
      a->last_activity = Clock::now();
      std::lock_guard lock(a->state->m);
      // The URL is the current hop's, so the page sees the address it finally reached.
      a->state->head = ResponseHead{static_cast<std::uint16_t>(code), a->status_text, a->resp_headers, a->hop.url};
      // No body follows these, whatever length their head gives.
      const bool bodiless = a->hop.method == "HEAD" || code == 204 || code == 304;
      // Otherwise the Content-Length value is used; if it is absent or unreadable, announced stays
      // empty.
      a->state->announced = bodiless ? std::optional<std::uint64_t>(0) : content_length(a->resp_headers);
      a->state->cv.notify_all();
      return len;
    }
    // A continuation line is appended to the previous header's value after a single space.
    if ((line.front() == ' ' || line.front() == '\t') && !a->resp_headers.empty()) {
      a->resp_headers.back().value += " " + trim(line);  // obsolete line folding
      return len;
    }
    auto colon = line.find(':');
    // Lines without a colon are skipped.
    if (colon == std::string_view::npos) return len;
    a->resp_headers.push_back({std::string(line.substr(0, colon)), trim(line.substr(colon + 1))});
    return len;
  }

  // Returning len for redirect bodies, and for bytes before a head, lets curl carry on while
  // discarding them.
  static size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* a = static_cast<Active*>(user);
    const size_t len = size * n;
    if (a->in_redirect || !a->head_published) return len;  // a redirect's body is dropped
    auto& st = *a->state;
    std::lock_guard lock(st.m);
    // A write error makes curl end the transfer; on_done then sees cancelled and reports the
    // cancellation text.
    if (st.cancelled) return CURL_WRITEFUNC_ERROR;
    // Pauses only when something is already buffered, so an empty buffer accepts any piece, even
    // one above the limit. Example: with a 64 KiB limit, 60 KiB buffered and a 16 KiB piece, the
    // transfer pauses until a reader takes bytes.
    if (!st.buffer.empty() && st.buffer.size() + len > st.limit) {
      st.paused = true;
      a->paused = true;
      // Marks the bytes offered and wakes readers at once: a paused transfer brings nothing more,
      // so waiting for the round's offer would stall it.
      st.offered = true;
      st.cv.notify_all();
      return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and hands them again on resume
    }
    // A reader took the last storage: room for what is still to come up to a read's share, so
    // that the body is copied once and not again at each doubling.
    if (st.buffer.capacity() == 0) {
      // Reserves half the limit, capped by the bytes still announced or by kOfferBytes when no
      // length is known, and never less than this piece. Example: limit 8 MiB, announced 3 MiB,
      // received 1 MiB gives 2 MiB.
      std::size_t room = std::max<std::size_t>(st.limit / 2, 1);
      if (st.announced && *st.announced > st.received)
        room = static_cast<std::size_t>(std::min<std::uint64_t>(room, *st.announced - st.received));
      else if (!st.announced)
        room = std::min(room, kOfferBytes);
      st.buffer.reserve(std::max(room, len));
    }
    // Same element type on both sides, so this is one memmove and not a loop converting bytes.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    st.buffer.insert(st.buffer.end(), bytes, bytes + len);
    st.received += len;
    a->last_activity = Clock::now();
    a->delivered = true;
    // Offers mid-round once 1 MiB has piled up, rather than waiting for offer_delivered.
    if (st.buffer.size() >= kOfferBytes && !st.offered) {
      st.offered = true;
      st.cv.notify_all();
    }
    return len;
  }

  // Offers readers what the round brought.
  void offer_delivered() {
    for (auto& a : active) {
      if (!a.delivered) continue;
      a.delivered = false;
      std::lock_guard lock(a.state->m);
      // offered stays true until take_body empties the buffer, so whatever a partial take leaves
      // behind is ready again at once.
      if (a.state->buffer.empty() || a.state->offered) continue;
      a.state->offered = true;
      a.state->cv.notify_all();
    }
  }

  // --- hops ---

  Result<void> start_hop(std::list<Active>::iterator it) {
    // Each hop gets a fresh easy handle, and every per-hop field is reset before the options are
    // set.
    Active& a = *it;
    CURL* e = curl_easy_init();
    if (!e) return Err{"Mémoire insuffisante pour préparer la requête."};
    a.easy = e;
    a.status = 0;
    a.status_text.clear();
    a.resp_headers.clear();
    a.in_redirect = false;
    a.location.clear();
    a.head_published = false;
    a.paused = false;
    a.errbuf[0] = 0;

    const Request& r = a.hop;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Automatic redirects are off, so each redirect comes back through on_done and follow, where
    // its target is checked.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals, which it would otherwise do for name-lookup timeouts, while
    // it runs on the loop's thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Headers of a proxy's CONNECT answer stay out of on_header, so they cannot be taken for the
    // server's head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, a.errbuf);
    // Larger receive pieces mean fewer on_body calls per body.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Loop::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Loop::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &a);
    if (!settings->ca_pem.empty()) {
      // CURL_BLOB_COPY makes curl copy the PEM, so the local blob can go out of scope.
      curl_blob blob{const_cast<char*>(settings->ca_pem.data()), settings->ca_pem.size(), CURL_BLOB_COPY};
      curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    } else if (!settings->ca_file.empty()) {
      curl_easy_setopt(e, CURLOPT_CAINFO, settings->ca_file.c_str());
    }
    // An empty proxy string turns off every proxy, environment ones included.
    if (!settings->use_system_proxy) curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (!settings->user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, settings->user_agent.c_str());
    if (r.connect_timeout) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout->count()));
    // The empty string asks curl to advertise and decode every encoding it supports, so buffered
    // bytes are decoded and can exceed Content-Length; a page that sets its own Accept-Encoding
    // gets undecoded bytes.
    if (!has_header(r.headers, "accept-encoding")) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

    auto add = [](curl_slist*& list, const std::string& line) {
      if (auto* next = curl_slist_append(list, line.c_str())) list = next;
    };
    for (const auto& entry : settings->resolve) add(a.resolve_list, entry);
    if (a.resolve_list) curl_easy_setopt(e, CURLOPT_RESOLVE, a.resolve_list);
    for (const auto& entry : settings->connect_to) add(a.connect_list, entry);
    if (a.connect_list) curl_easy_setopt(e, CURLOPT_CONNECT_TO, a.connect_list);
    // "Name;" is curl's form for sending a header with an empty value; "Name:" would instead
    // remove that header.
    for (const auto& h : r.headers) add(a.header_list, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    if (r.authorization) {
      std::string line;
      // 15 is the length of "Authorization: ", so the line is built in a single allocation and
      // wipe(line) covers its only copy.
      line.reserve(15 + r.authorization->view().size());
      line.append("Authorization: ").append(r.authorization->view());
      add(a.header_list, line);
      wipe(line);
    }
    // "Content-Type:" with nothing after it removes the header curl would otherwise add for a
    // body.
    if (r.has_body && !has_header(r.headers, "content-type")) add(a.header_list, "Content-Type:");  // curl would invent one
    // Removes curl's own Expect: 100-continue, so a body goes out without waiting for an interim
    // answer.
    if (!has_header(r.headers, "expect")) add(a.header_list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, a.header_list);

    // HEAD goes through NOBODY so curl expects no body; CUSTOMREQUEST replaces only the method
    // word.
    if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method != "GET" || r.has_body) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (r.has_body) {
      // curl does not copy POSTFIELDS, so the body must stay in a.hop while the hop runs; the
      // size, set first, lets bytes containing NUL go whole, and "" still sends an empty body.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.empty() ? "" : reinterpret_cast<const char*>(r.body.data()));
    }
    // by_easy is filled before the add, so when the add fails, the caller's fail, through drop and
    // end_hop, still removes the entry.
    by_easy[e] = it;
    if (curl_multi_add_handle(multi, e) != CURLM_OK) return Err{"La requête n’a pas pu être lancée."};
    return {};
  }

  // The handle leaves the multi before cleanup, and the lists are freed only after it, since curl
  // reads them during the transfer; with no easy handle a second call does nothing.
  void end_hop(Active& a) {
    if (!a.easy) return;
    curl_multi_remove_handle(multi, a.easy);
    by_easy.erase(a.easy);
    curl_easy_cleanup(a.easy);
    a.easy = nullptr;
    curl_slist_free_all(a.resolve_list);
    curl_slist_free_all(a.connect_list);
    wipe_lines(a.header_list);
    curl_slist_free_all(a.header_list);
    a.resolve_list = a.connect_list = a.header_list = nullptr;
  }

  // Only the loop's node goes; the State lives on through the readers' shared_ptr.
  void drop(std::list<Active>::iterator it) {
    end_hop(*it);
    active.erase(it);
  }

  void fail(std::list<Active>::iterator it, std::string text) {
    it->state->fail(std::move(text));
    drop(it);
  }

  // The next hop after a redirect answer, or the reason it is refused.
  Result<void> follow(Active& a) {
    if (a.redirects >= a.hop.max_redirections) return Err{"Trop de redirections : la requête est abandonnée."};
    SHELL_TRY(UrlHandle u, parse_url(a.hop.url));
    std::string loc = a.location;
    if (curl_url_set(u.get(), CURLUPART_URL, loc.c_str(), 0) != CURLUE_OK)
      return Err{"Redirection vers une adresse invalide : " + loc};
    SHELL_TRY(std::string next, checked_url(u.get(), loc));
    // Every redirect target has to be https, even when the request started over http.
    if (url_part(u.get(), CURLUPART_SCHEME).value_or("") != "https")
      return Err{"Redirection refusée vers une adresse non chiffrée : " + next};
    if (!a.state->scope || !a.state->scope(next))
      return Err{"Redirection refusée vers une adresse non autorisée : " + next};

    Request& r = a.hop;
    // 303 turns any method except HEAD into GET; 301 and 302 change only POST; 307 and 308 keep
    // the method and body. Example: a POST answered with 302 becomes a GET without a body or
    // content headers.
    const bool to_get = (a.status == 303 && r.method != "HEAD") ||
                        ((a.status == 301 || a.status == 302) && r.method == "POST");
    if (to_get) {
      r.method = "GET";
      r.body = ByteBuffer();
      r.has_body = false;
      remove_headers(r.headers, {"content-type", "content-encoding", "content-language", "content-location"});
    }
    // Credentials never follow the request to another origin, nor come back with a later hop.
    if (url_origin(next) != url_origin(r.url)) remove_headers(r.headers, {"authorization", "cookie", "proxy-authorization"});
    // authorization_origin is fixed at prepare, and the credential, once reset, does not return
    // even if a later hop goes back to that origin.
    if (r.authorization && url_origin(next) != r.authorization_origin) r.authorization.reset();
    r.url = std::move(next);
    ++a.redirects;
    return {};
  }

  // Handles missing from by_easy are ignored.
  void on_done(CURL* easy, CURLcode code) {
    auto found = by_easy.find(easy);
    if (found == by_easy.end()) return;
    auto it = found->second;
    Active& a = *it;
    if (code != CURLE_OK) {
      bool cancelled;
      {
        std::lock_guard lock(a.state->m);
        cancelled = a.state->cancelled;
      }
      fail(it, cancelled ? std::string(kCancelledText) : transport_error_text(code, a.errbuf));
      return;
    }
    // The Active node is reused for the next hop, so the redirect count and started carry over.
    if (a.in_redirect) {
      end_hop(a);
      if (auto next = follow(a); !next) return fail(it, next.error());
      if (auto started = start_hop(it); !started) return fail(it, started.error());
      return;
    }
    // Reached when curl completed a hop without publishing a final head.
    if (!a.head_published) return fail(it, "Le serveur a envoyé une réponse illisible.");
    {
      std::lock_guard lock(a.state->m);
      a.state->body_done = true;
      // Marks any remaining bytes offered, so readers get them without waiting for another round.
      a.state->offered = !a.state->buffer.empty();
      a.state->finished = true;
      a.state->cv.notify_all();
    }
    drop(it);
  }

  // Before a head, the deadline runs from the transfer's start across all hops; after it, from the
  // last byte or resume; a paused transfer has none. next_wake is lowered to the nearest deadline
  // that remains.
  void check_deadlines(Clock::time_point now, Clock::time_point& next_wake) {
    for (auto it = active.begin(); it != active.end();) {
      // The iterator moves on before fail, because fail erases cur.
      auto cur = it++;
      const auto& t = cur->hop.timeout;
      if (!t) continue;
      Clock::time_point deadline;
      if (!cur->head_published) deadline = cur->started + *t;
      else if (!cur->paused) deadline = cur->last_activity + *t;
      else continue;  // waiting for the reader is not the server's silence
      if (now >= deadline) {
        fail(cur, "Le serveur n’a pas répondu à temps (timeout after " + std::to_string(t->count()) + " ms).");
        continue;
      }
      next_wake = std::min(next_wake, deadline);
    }
  }

  // Each round runs the posted jobs, drives curl, offers new bytes, handles finished transfers,
  // checks deadlines and polls. After stopping, the transfers still active are failed, so that
  // their waiting readers wake.
  void run() {
    for (;;) {
      std::vector<std::function<void()>> jobs;
      {
        std::lock_guard lock(qm);
        if (stopping) break;
        // The jobs are swapped out under qm and run without it, so readers posting meanwhile do
        // not block on the round.
        jobs.swap(queue);
      }
      for (auto& job : jobs) job();
      int running = 0;
      curl_multi_perform(multi, &running);
      offer_delivered();
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) on_done(msg->easy_handle, msg->data.result);
      auto now = Clock::now();
      auto wake = now + std::chrono::milliseconds(1000);
      check_deadlines(now, wake);
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
      // The wait lies between 1 ms and 1000 ms; a post's curl_multi_wakeup ends it early.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(wait, 1, 1000)), nullptr);
    }
    while (!active.empty()) fail(active.begin(), "Le client HTTP a été arrêté.");
  }

  // --- commands posted by the readers ---

  void start(std::shared_ptr<Transfer::State> st) {
    {
      // A transfer cancelled before its start job ran is never started; its waiter in send already
      // woke on cancelled.
      std::lock_guard lock(st->m);
      if (st->cancelled) return;
    }
    // emplace_back builds the node in place; its address is the one the callbacks will receive.
    active.emplace_back();
    auto it = std::prev(active.end());
    it->state = st;
    it->hop = std::move(st->request);  // sent once: its body is not copied
    // started is also the base of the deadline before a head.
    it->started = it->last_activity = Clock::now();
    if (auto r = start_hop(it); !r) fail(it, r.error());
  }

  // A transfer already finished or never started has no node, and nothing happens.
  void cancel(const std::shared_ptr<Transfer::State>& st) {
    for (auto it = active.begin(); it != active.end(); ++it)
      if (it->state == st) return fail(it, std::string(kCancelledText));
  }

  // Acts only when the loop itself paused the transfer; this job runs without the state lock,
  // which on_body takes if curl delivers the held bytes within curl_easy_pause.
  void resume(const std::shared_ptr<Transfer::State>& st) {
    for (auto& a : active)
      if (a.state == st && a.paused && a.easy) {
        a.paused = false;
        a.last_activity = Clock::now();
        curl_easy_pause(a.easy, CURLPAUSE_CONT);  // may deliver the held bytes right here
        return;
      }
  }
};

Client::Client(ClientSettings settings) : settings_(std::move(settings)) {}

// curl's global setup runs once per process, with allocator hooks, so curl's blocks are wiped when
// freed or grown. A failure is kept, and every later create fails too.
Result<std::shared_ptr<Client>> Client::create(ClientSettings settings) {
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] {
    global = curl_global_init_mem(CURL_GLOBAL_DEFAULT, plain_malloc, wiped_free, wiped_realloc, plain_strdup, plain_calloc);
  });
  if (global != CURLE_OK) return Err{"Le client HTTP n’a pas pu démarrer."};

  std::shared_ptr<Client> c(new Client(std::move(settings)));
  c->loop_ = std::make_unique<Loop>();
  // The loop reads the Client's settings through this pointer; the destructor joins the thread
  // before those settings go.
  c->loop_->settings = &c->settings_;
  c->loop_->multi = curl_multi_init();
  if (!c->loop_->multi) return Err{"Le client HTTP n’a pas pu démarrer."};
  try {
    c->loop_->thread = std::thread([loop = c->loop_.get()] { loop->run(); });
  } catch (const std::system_error&) {
    curl_multi_cleanup(c->loop_->multi);
    c->loop_->multi = nullptr;
    return Err{"Le client HTTP n’a pas pu démarrer."};
  }
  return c;
}

// Sets stopping and then wakes the poll so run sees the flag; the thread is joined before
// curl_multi_cleanup, since it uses the multi handle until it exits.
Client::~Client() {
  if (!loop_ || !loop_->multi) return;
  {
    std::lock_guard lock(loop_->qm);
    loop_->stopping = true;
  }
  curl_multi_wakeup(loop_->multi);
  if (loop_->thread.joinable()) loop_->thread.join();
  curl_multi_cleanup(loop_->multi);
}

// ---------------------------------------------------------------------------------------------

Result<std::shared_ptr<Transfer>> Transfer::prepare(std::shared_ptr<Client> client, Request request, ScopeCheck scope) {
  // Everything is validated before anything is queued on the loop.
  if (!client) return Err{"Le client HTTP n’est pas disponible."};
  if (!is_token(request.method)) return Err{"Méthode HTTP invalide : " + request.method};
  // Methods are case-sensitive on the wire, but these are normalised as browsers do.
  static constexpr std::string_view kUpper[] = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"};
  // Method names are matched ignoring case and rewritten in upper case, e.g. "post" becomes
  // "POST"; any other method is kept as given.
  for (auto m : kUpper)
    if (iequals(request.method, m)) request.method = std::string(m);
  if (request.method == "CONNECT" || request.method == "TRACE" || request.method == "TRACK")
    return Err{"Méthode HTTP refusée : " + request.method};
  // Names have to be tokens, and values must be free of CR, LF and NUL.
  for (const auto& h : request.headers) {
    if (!is_token(h.name)) return Err{"Nom d’en-tête invalide : " + h.name};
    if (!valid_header_value(h.value)) return Err{"Valeur d’en-tête invalide pour " + h.name + "."};
  }
  // Framing headers are dropped silently rather than refused.
  std::erase_if(request.headers, [](const Header& h) { return is_framing_header(h.name); });
  // Browsers send "Content-Length: 0" for these even without a body.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
    request.has_body = true;
  // A GET or HEAD passes only when it carries no body and has_body is false.
  if (request.has_body && (request.method == "GET" || request.method == "HEAD"))
    return Err{"Une requête " + request.method + " ne peut pas avoir de corps."};

  SHELL_TRY(std::string url, normalise_url(request.url));
  if (!scope || !scope(url)) return Err{"Adresse non autorisée : " + url};
  // An explicit Authorization header from the page wins and the account credential is dropped;
  // otherwise the target has to be the credential's own origin.
  if (request.authorization) {
    if (has_header(request.headers, "authorization")) {
      request.authorization.reset();
    } else if (request.authorization_origin.empty() || url_origin(url) != request.authorization_origin) {
      // The account's password goes to the account's own server and nowhere else.
      return Err{"Adresse refusée : le compte n’est pas sur ce serveur : " + url};
    }
  }
  request.url = std::move(url);

  std::shared_ptr<Transfer> t(new Transfer());
  t->client_ = std::move(client);
  t->state_ = std::make_shared<State>();
  t->state_->request = std::move(request);
  t->state_->scope = std::move(scope);
  // The limit is at least 1 byte, even when the settings give 0.
  t->state_->limit = std::max<std::size_t>(t->client_->settings().body_buffer_limit, 1);
  return t;
}

// Cancels, so the loop stops a transfer no reader holds any more.
Transfer::~Transfer() { cancel(); }

// One-shot: the start is posted without holding the lock, then the call waits for the final head,
// an error or a cancel; redirect heads are never published, so they do not wake it.
Result<ResponseHead> Transfer::send() {
  std::unique_lock lock(state_->m);
  if (state_->started) return Err{"Cette requête a déjà été envoyée."};
  if (state_->cancelled) return Err{std::string(kCancelledText)};
  state_->started = true;
  lock.unlock();
  client_->loop_->post([loop = client_->loop_.get(), st = state_] { loop->start(st); });
  lock.lock();
  state_->cv.wait(lock, [&] { return state_->head || state_->error || state_->cancelled; });
  if (state_->head) return *state_->head;
  if (state_->cancelled) return Err{std::string(kCancelledText)};
  return Err{*state_->error};
}

namespace {
// Bytes count as ready only once offered, so a reader waits for the round or for a 1 MiB share
// instead of single pieces.
bool body_ready(const Transfer::State& st) {
  return st.cancelled || (st.offered && !st.buffer.empty()) || st.body_done || st.error.has_value();
}
}  // namespace

// Blocks until body_ready; an empty vector means the body has ended.
Result<std::vector<std::uint8_t>> Transfer::read_body(std::size_t max_bytes) {
  std::unique_lock lock(state_->m);
  if (!state_->head) return Err{"La réponse n’est pas encore arrivée."};
  state_->cv.wait(lock, [&] { return body_ready(*state_); });
  return take_body(lock, max_bytes);
}

// nullopt means nothing is ready yet; the call never blocks on the body.
std::optional<Result<std::vector<std::uint8_t>>> Transfer::try_read_body(std::size_t max_bytes) {
  std::unique_lock lock(state_->m);
  if (!state_->head) return Result<std::vector<std::uint8_t>>(Err{"La réponse n’est pas encore arrivée."});
  if (!body_ready(*state_)) return std::nullopt;
  return take_body(lock, max_bytes);
}

// Only for an announced length up to max_bytes; waits for the whole body. A pause, an overflow or
// a failure gives nullopt and leaves the buffer intact for read_body. Example: announced 500, max
// 1000, decoded to 1500 gives nullopt.
std::optional<std::vector<std::uint8_t>> Transfer::small_body(std::size_t max_bytes) {
  std::unique_lock lock(state_->m);
  if (!state_->head) return std::nullopt;
  if (!state_->announced || *state_->announced > max_bytes) return std::nullopt;
  auto& st = *state_;
  st.cv.wait(lock, [&] { return st.body_done || st.error || st.cancelled || st.paused || st.buffer.size() > max_bytes; });
  // A compressed answer may unfold past the bound: it is then read as any other.
  if (!st.body_done || st.error || st.cancelled || st.buffer.size() > max_bytes) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.swap(st.buffer);
  return out;
}

// A max_bytes of 0 counts as 1. Buffered bytes are returned before a recorded error, which is
// reported by the next call once the buffer is empty.
Result<std::vector<std::uint8_t>> Transfer::take_body(std::unique_lock<std::mutex>& lock, std::size_t max_bytes) {
  max_bytes = std::max<std::size_t>(max_bytes, 1);
  if (state_->cancelled) return Err{std::string(kCancelledText)};
  std::vector<std::uint8_t> out;
  if (!state_->buffer.empty()) {
    if (state_->buffer.size() <= max_bytes) {
      out.swap(state_->buffer);
      state_->offered = false;
    } else {
      auto cut = state_->buffer.begin() + static_cast<std::ptrdiff_t>(max_bytes);
      out.assign(state_->buffer.begin(), cut);
      state_->buffer.erase(state_->buffer.begin(), cut);
    }
    if (state_->paused) {
      state_->paused = false;
      lock.unlock();
      // Posted after unlocking, so the state lock is never held while post takes qm.
      client_->loop_->post([loop = client_->loop_.get(), st = state_] { loop->resume(st); });
    }
    return out;
  }
  if (state_->error) return Err{*state_->error};
  return out;  // the end of the body
}

// A second call returns at once; waiters in send and the read methods wake on cancelled, and the
// loop is told only about a transfer that has started and not finished.
void Transfer::cancel() {
  bool was_running;
  {
    std::lock_guard lock(state_->m);
    if (state_->cancelled) return;
    state_->cancelled = true;
    was_running = state_->started && !state_->finished;
    state_->cv.notify_all();
  }
  if (was_running) client_->loop_->post([loop = client_->loop_.get(), st = state_] { loop->cancel(st); });
}

Result<std::vector<std::uint8_t>> deflate_raw(const std::vector<std::uint8_t>& bytes) {
  z_stream z{};
  // Level 1 and no zlib header: the page inflates with DecompressionStream("deflate-raw").
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return Err{"La compression n’a pas pu commencer."};
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = bytes.data();
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  const std::size_t written = out.size() - z.avail_out;
  deflateEnd(&z);
  if (status != Z_STREAM_END) return Err{"La compression a échoué."};
  out.resize(written);
  return out;
}

}  // namespace shell::http
