/*
 * Reads one page of a folder listing over IMAP. read_window searches the folder, optionally by a
 * cleaned text, and in the same batch re-searches UIDs the caller already knows so it can report
 * those now gone. It then takes a window of UIDs, newest first, after an offset and below
 * before_uid, and fetches their flags, sizes, structure and headers. One last batch, sent with the
 * logout, fetches short previews grouped by body part and re-searches UIDs that could not be read.
 * The result holds the messages in window order and the counts of older and unreadable ones.
 */
#include "mail/window.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "mail/bodystructure.hpp"
#include "mail/mime.hpp"

namespace norvel::mail {

using imap::CommandLine;

namespace {

// Decodes one scalar value of valid UTF-8 at `i`, advancing `i`.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  // The lead byte sets the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else
  // four. "é" is C3 A9: len 2, cp = (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9.
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  i += len;
  return cp;
}

// Unicode space and line or paragraph separators; tab and newline need no place here as
// clean_search drops control characters first.
bool is_white_space(std::uint32_t cp) {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Ascending, in ranges: a listing's UIDs mostly follow one another.
std::string uid_ranges(std::vector<std::uint32_t> uids) {
  // Taken by value so the caller's list is not reordered. {7,3,4,5,9,9} sorts and deduplicates to
  // 3,4,5,7,9 and prints "3:5,7,9".
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  std::string out;
  for (std::size_t i = 0; i < uids.size();) {
    std::size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(uids[i]);
    if (j > i) out += ':' + std::to_string(uids[j]);
    i = j + 1;
  }
  return out;
}

// True only when every byte is below 0x80, which decides below between a quoted string and a UTF-8
// literal.
bool is_7bit(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Repairs invalid UTF-8 with valid_utf8, drops C0 controls, DEL and C1 controls wherever they
// stand, then trims white space at both ends only. Spaces inside stay. "\t  \n" gives nullopt: the
// tab and newline are dropped, then the spaces trimmed.
std::optional<std::string> clean_search(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::vector<std::pair<std::uint32_t, std::string_view>> kept;
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t start = i;
    const std::uint32_t cp = next_code_point(valid, i);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) continue;
    // Each kept code point keeps its own bytes, so the output reuses the exact encoding instead of
    // re-encoding.
    kept.emplace_back(cp, std::string_view(valid).substr(start, i - start));
  }
  std::size_t b = 0, e = kept.size();
  while (b < e && is_white_space(kept[b].first)) ++b;
  while (e > b && is_white_space(kept[e - 1].first)) --e;
  if (b == e) return std::nullopt;
  std::string out;
  for (std::size_t k = b; k < e; ++k) out += kept[k].second;
  return out;
}

MailResult<WindowRecord> read_window(const ServerSettings& server, const Credentials& login, const WindowRequest& request,
                                     const WindowChecks& checks) {
  // A limit of 0 still reads one message; larger limits are capped at kMaxWindow.
  const std::uint32_t size = request.limit == 0 ? 1 : std::min(request.limit, kMaxWindow);
  // A search that cleans down to nothing lists ALL.
  const std::optional<std::string> search = request.search ? clean_search(*request.search) : std::nullopt;

  // A non-ASCII search cannot go in a quoted string: it goes as a literal, in UTF-8, said so.
  CommandLine criteria("UID SEARCH ");
  if (!search) criteria.raw("ALL");
  else if (is_7bit(*search)) criteria.raw("TEXT ").quoted(*search);
  else criteria.raw("CHARSET UTF-8 TEXT ").literal(*search);
  std::vector<CommandLine> then;
  then.push_back(std::move(criteria));
  // The known-UID check is the second command of the batch, so its reply is at index 1 of
  // opened.then.
  if (!checks.known.empty()) {
    CommandLine known("UID SEARCH UID ");
    known.raw(uid_ranges(checks.known));
    then.push_back(std::move(known));
  }
  SHELL_TRY(OpenedFolder opened, open_folder(server, login, request.folder, std::move(then)));
  MailboxConnection& connection = opened.connection;
  // A caller holding a UIDVALIDITY has it compared with the folder's by check_listed_validity
  // before any search result is used.
  if (request.uid_validity)
    SHELL_TRY_VOID(check_listed_validity(request.folder, *request.uid_validity, opened.uid_validity));
  SHELL_TRY(auto found, batch_reply(opened.then, 0, "la recherche"));

  WindowRecord out;
  out.uid_validity = opened.uid_validity;
  // Both searches answer in the same batch: the first SEARCH response is the criteria's, as a
  // server answers commands in order.
  std::vector<std::vector<std::uint32_t>> searched;
  for (const auto& r : found.untagged) {
    if (r.name != "SEARCH") continue;
    auto numbers = imap::try_read_search(r);
    if (!numbers)
      return mail_err(Code::protocole, "Réponse inattendue du serveur de messagerie : résultat de recherche illisible");
    searched.push_back(std::move(*numbers));
  }
  // No SEARCH response means an empty result, not an error.
  std::vector<std::uint32_t> uids = searched.empty() ? std::vector<std::uint32_t>{} : std::move(searched[0]);
  if (!checks.known.empty()) {
    // A known UID absent from the second SEARCH is added to gone once, even when repeated in
    // checks.known.
    SHELL_TRY_VOID(batch_reply(opened.then, 1, "la recherche"));
    std::unordered_set<std::uint32_t> present;
    if (searched.size() > 1) present.insert(searched[1].begin(), searched[1].end());
    for (std::uint32_t uid : checks.known)
      if (!present.contains(uid) && std::find(out.gone.begin(), out.gone.end(), uid) == out.gone.end()) out.gone.push_back(uid);
  }
  // before_uid is exclusive: a UID equal to it is dropped too.
  if (request.before_uid) std::erase_if(uids, [&](std::uint32_t uid) { return uid >= *request.before_uid; });
  // Newest first and deduplicated, so offset counts back from the newest message.
  std::sort(uids.begin(), uids.end(), std::greater<>());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  // Without rows only counts come back: ten UIDs at offset 3 give older 7. With rows and an offset
  // past the end, older is 0 and no messages are listed.
  if (!checks.rows || request.offset >= uids.size()) {
    out.older = checks.rows ? 0 : static_cast<std::uint32_t>(uids.size() - std::min<std::size_t>(uids.size(), request.offset));
    return out;
  }
  // Ten UIDs, offset 3, size 4: positions 3 to 6 form the window, highest is position 3, lowest
  // position 6, and older = 10 − 3 − 4 = 3.
  std::vector<std::uint32_t> window(uids.begin() + request.offset,
                                    uids.begin() + std::min<std::size_t>(uids.size(), std::size_t{request.offset} + size));
  out.highest = window.front();
  out.lowest = window.back();
  out.older = static_cast<std::uint32_t>(uids.size() - request.offset - window.size());

  CommandLine fetch("UID FETCH ");
  fetch.raw(uid_set(window)).raw(" (UID FLAGS INTERNALDATE RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])");
  // One message the server cannot describe must not make the folder unreadable: a response
  // that does not parse is left out, and a NO after some messages keeps those read.
  std::vector<imap::Response> fetched;
  const auto done = connection.client().run_keeping(fetch, fetched, true);
  std::vector<imap::FetchData> read = imap::merge_fetches(std::move(fetched), window);
  // Only a NO that still left at least one message read is tolerated; any other failure, or a NO
  // with nothing read, fails the whole window.
  if (!done && (done.error().kind != imap::ImapFailure::Kind::no || read.empty()))
    return imap_err(done.error(), "la lecture des en-têtes");

  std::vector<HeaderRecord>& records = out.messages;
  std::vector<bool> html_preview;  // by record
  std::vector<std::pair<PreviewPart, std::vector<std::uint32_t>>> groups;
  for (const auto& data : read) {
    // A message with no structure gets an empty summary: no attachment count from it and no
    // preview part.
    const BodySummary body = data.bodystructure ? walk_bodystructure(*data.bodystructure) : BodySummary{};
    auto summary = fetch_summary(data, body.attachments);
    // A message that fetch_summary rejects is left out here and checked again among left_out
    // below.
    if (!summary) continue;
    const auto* header = data.body("HEADER");
    records.push_back(build_header(request.folder, *summary, header != nullptr && *header ? **header : std::string_view()));
    records.back().uid_validity = opened.uid_validity;
    // The plain part is preferred; the HTML one serves only when no plain part exists.
    const std::optional<PreviewPart>& part = body.plain ? body.plain : body.html;
    html_preview.push_back(part && part->html);
    if (!part) continue;
    // Messages whose preview parts compare equal share one FETCH, so the number of commands
    // follows the distinct parts, not the messages.
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == *part; });
    if (g == groups.end()) groups.emplace_back(*part, std::vector<std::uint32_t>{summary->uid});
    else g->second.push_back(summary->uid);
  }

  // What was asked and not read is either gone (expunged since the search) or there and
  // unreadable: a UID SEARCH of those alone, sent with the previews, tells them apart.
  std::unordered_set<std::uint32_t> listed;
  for (const auto& r : records) listed.insert(r.uid);
  std::vector<std::uint32_t> left_out;
  for (std::uint32_t uid : window)
    if (!listed.contains(uid)) left_out.push_back(uid);
  std::vector<CommandLine> partials;
  if (!left_out.empty()) {
    CommandLine still("UID SEARCH UID ");
    still.raw(uid_ranges(left_out));
    partials.push_back(std::move(still));
  }
  // 1 when the re-search leads the batch, else 0: a completion index g maps to groups[g −
  // first_preview].
  const std::size_t first_preview = partials.size();

  // Every preview group in one write, with the LOGOUT: a group is told by its UIDs, which
  // belong to it alone, so responses the server mixes still find their group.
  std::unordered_map<std::uint32_t, std::size_t> group_of;
  std::vector<std::uint32_t> previewed;
  for (const auto& [part, members] : groups) {
    CommandLine partial("UID FETCH ");
    // PEEK keeps \Seen unchanged; <0.N> asks for only the first kPreviewOctets bytes of the part.
    partial.raw(uid_set(members)).raw(" (UID BODY.PEEK[" + part.section_text() + "]<0." + std::to_string(kPreviewOctets) + ">)");
    partials.push_back(std::move(partial));
    for (std::uint32_t uid : members) group_of.emplace(uid, partials.size() - 1);
    previewed.insert(previewed.end(), members.begin(), members.end());
  }
  // Runs every command, then closes; completions are indexed like partials.
  imap::Batch got = connection.run_then_close(std::move(partials));
  if (!left_out.empty()) {
    // Without an answer, every one left out counts as unreadable: never as gone, which would
    // hide that the folder holds more than the list shows.
    std::unordered_set<std::uint32_t> there(left_out.begin(), left_out.end());
    // completions[0] is the re-search here because it was pushed before any preview command.
    if (!got.completions.empty() && got.completions[0]) {
      there.clear();
      for (const auto& r : got.untagged) {
        if (r.name != "SEARCH") continue;
        if (auto numbers = imap::try_read_search(r)) there.insert(numbers->begin(), numbers->end());
      }
    }
    // A left-out UID the re-search no longer finds is counted nowhere: not unreadable, and not
    // added to gone.
    for (std::uint32_t uid : left_out) out.unreadable += there.contains(uid) ? 1 : 0;
  }
  std::unordered_map<std::uint32_t, std::string> texts;
  for (auto& data : imap::merge_fetches(std::move(got.untagged), previewed)) {
    const std::size_t g = group_of.at(*data.uid);
    if (g >= got.completions.size() || !got.completions[g]) continue;  // a preview is a nicety: the window stands without it
    const PreviewPart& part = groups[g - first_preview].first;
    const auto* bytes = data.body(part.section_text());
    if (bytes == nullptr || !*bytes) continue;
    // The byte cut may split an encoded unit, which repair_cut mends before decoding the transfer
    // encoding and charset.
    texts[*data.uid] = decode_preview(repair_cut(**bytes, part.encoding), part.encoding, part.charset);
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto t = texts.find(records[i].uid);
    if (t == texts.end()) continue;
    // The HTML flag is set only on records that got a preview text.
    records[i].preview = first_chars(t->second, kPreviewChars);
    records[i].preview_is_html = html_preview[i];
  }

  std::unordered_map<std::uint32_t, std::size_t> position;
  for (std::size_t i = 0; i < window.size(); ++i) position.emplace(window[i], i);
  // Restores window order, newest first; a record whose UID is not in the window sorts last, and
  // the sort is stable for ties.
  std::stable_sort(records.begin(), records.end(), [&](const HeaderRecord& a, const HeaderRecord& b) {
    auto pa = position.find(a.uid), pb = position.find(b.uid);
    const std::size_t ia = pa == position.end() ? window.size() : pa->second;
    const std::size_t ib = pb == position.end() ? window.size() : pb->second;
    return ia < ib;
  });
  return out;
}

// Keeps only the messages and drops the window's counts and bounds.
MailResult<std::vector<HeaderRecord>> list_window(const ServerSettings& server, const Credentials& login,
                                                  const WindowRequest& request) {
  SHELL_TRY(WindowRecord window, read_window(server, login, request));
  return std::move(window.messages);
}

}  // namespace norvel::mail
