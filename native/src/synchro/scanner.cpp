#include "synchro/scanner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include "shell/fd.hpp"
#include "synchro/names.hpp"
#include "synchro/text.hpp"

namespace synchro {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_lowered(std::string_view name, std::string_view lowered) {
  if (name.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ascii_lower(name[i]) != lowered[i]) return false;
  return true;
}

bool ends_with_lowered(std::string_view name, std::string_view lowered) {
  return name.size() >= lowered.size() && equals_lowered(name.substr(name.size() - lowered.size()), lowered);
}

std::uint64_t to_ms(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000U + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000U;
}

std::uint64_t to_ns(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(t.tv_nsec);
}

bool is_sent(const Envoyes& envoyes, const std::string& path, const Empreinte& now) {
  auto it = envoyes.find(path);
  return it != envoyes.end() && it->second == now;
}

// A folder's descriptor, no directory stream: the listing is read whole at once, and the
// descriptor then only serves the metadata reads relative to it.
using DirFd = shell::Fd;

// One folder on the walk's path: its listing, read whole when the walk entered it.
struct Frame {
  std::string listing;       // per entry: the type byte from the listing, the name, a NUL
  std::size_t next = 0;      // offset of the next entry in `listing`
  std::size_t base_len = 0;  // length of this folder's path in Folder::path, final "/" included
  unsigned depth = 0;
  bool may_be_link = false;  // the tracked folder itself may be reached through a link
  DirFd dir;                 // open during one call only, for the metadata reads relative to it
  // Whether the register holds any file below this folder, asked once per call (marks come in
  // between calls): a folder with none, as in a first pass, needs no lookup per file.
  enum class Sent : std::uint8_t { unknown, none, some } sent = Sent::unknown;
  // The names of this listing that reach the cloud under one same name, and whether this folder
  // itself is one of such names (or lies below one): every file below is then a homonym.
  std::unordered_set<std::string> shared;
  bool below_shared = false;
};

// Finds the names of the listing that the cloud would store under one name. A listing of plain
// ASCII names, nearly every one, is looked at once and composes nothing.
void find_shared_names(Frame& frame) {
  std::vector<std::string_view> folding;
  for (std::size_t at = 0; at < frame.listing.size();) {
    const std::string_view name(frame.listing.data() + at + 1);
    at += name.size() + 2;
    if (may_fold(name)) folding.push_back(name);
  }
  if (folding.empty()) return;
  std::unordered_map<std::string, std::string_view> first_of;  // key -> the first name met with it
  std::unordered_set<std::string_view> plain;                  // the names that are their own key
  for (std::size_t at = 0; at < frame.listing.size();) {
    const std::string_view name(frame.listing.data() + at + 1);
    at += name.size() + 2;
    if (!may_fold(name)) plain.insert(name);
  }
  for (const std::string_view name : folding) {
    if (is_skipped_name(name) || !is_valid_utf8(name)) continue;
    std::string key = stored_name_key(name);
    if (key != name && plain.contains(key)) {
      frame.shared.emplace(name);
      frame.shared.emplace(key);
      continue;
    }
    const auto [it, inserted] = first_of.emplace(std::move(key), name);
    if (!inserted) {
      frame.shared.emplace(it->second);
      frame.shared.emplace(name);
    }
  }
}

// Takes `fd`, an open directory, and reads its whole listing into `frame`.
void read_listing(int fd, Frame& frame) {
  DirFd dir(fd);
  alignas(struct dirent64) char buf[32768];
  // A read that fails ends the listing: nothing more can be read there.
  for (ssize_t n; (n = ::getdents64(dir.get(), buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buf + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      frame.listing.push_back(static_cast<char>(entry->d_type));
      frame.listing.append(name);
      frame.listing.push_back('\0');
    }
  }
  frame.dir = std::move(dir);
}

struct Context {
  const Envoyes& envoyes;
  std::vector<AEnvoyer>& items;
  SetAside& ecartes;
  const std::vector<std::string>* tracked;  // every tracked folder's path, sorted; may be null
  std::vector<std::string>* canonical;      // beside each item, its canonical path; may be null
  std::vector<std::string>* spare;          // texts of an earlier batch to write those paths into; may be null
  RefusedFiles* refused;                    // may be null
  std::vector<std::uint64_t>* statuses;     // beside each item, its ctime; may be null
};

// True when the file was refused as it is now; one refused before it changed comes back, and its
// entry leaves the set-aside list.
// Matches no file: a refused file whose fingerprint was not kept comes back at once.
constexpr Empreinte kUnknownFingerprint{~std::uint64_t{0}, ~std::uint64_t{0}};

bool still_refused(RefusedFiles* refused, SetAside& ecartes, const std::string& path, const Empreinte& now,
                   std::uint64_t status) {
  if (!refused || refused->empty()) return false;
  auto it = refused->find(path);
  if (it == refused->end()) return false;
  if (it->second.empreinte == now && it->second.statut == status) return true;
  ecartes.remove(it->second.entry);
  refused->erase(it);
  return false;
}

}  // namespace

struct Walk::Folder {
  std::string nom;
  // The tracked folder resolved once, with a final "/"; empty when it could not be. No link is
  // followed below it, so this followed by `relatif` is each file's canonical path.
  std::string canonical_root;
  std::size_t root_len = 0;  // bytes of the path before `relatif`; npos when not below the root
  std::string path;          // the folder being read with a final "/", then each entry's path
  std::vector<Frame> stack;
};

namespace {

std::unique_ptr<Walk::Folder> open_folder(const std::string& root, const std::string& dir, const std::string& nom,
                                          unsigned depth) {
  if (depth > kDeepestLevel || dir.empty()) return nullptr;
  // The tracked folder itself may be a link (its name was checked to be a directory).
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto folder = std::make_unique<Walk::Folder>();
  folder->nom = nom;
  folder->path = dir;
  if (folder->path.back() != '/') folder->path.push_back('/');
  folder->root_len = std::string::npos;
  if (!root.empty() && (dir == root || is_below(dir, root)))
    folder->root_len = root.size() + (root.back() == '/' ? 0 : 1);
  Frame top;
  top.depth = depth;
  top.base_len = folder->path.size();
  top.may_be_link = true;
  read_listing(fd, top);
  find_shared_names(top);
  folder->stack.push_back(std::move(top));
  return folder;
}

// The frame's directory for metadata reads, opened again when a previous call closed it.
int frame_fd(Frame& frame, const std::string& path) {
  if (frame.dir.get() < 0) {
    const std::string dir = path.substr(0, frame.base_len);
    frame.dir = DirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (frame.may_be_link ? 0 : O_NOFOLLOW)));
  }
  return frame.dir.get();
}

bool anything_sent_below(Frame& frame, const std::string& path, const Envoyes& envoyes) {
  if (frame.sent == Frame::Sent::unknown) {
    const auto [first, last] = entries_below(envoyes, std::string_view(path).substr(0, frame.base_len));
    frame.sent = first == last ? Frame::Sent::none : Frame::Sent::some;
  }
  return frame.sent == Frame::Sent::some;
}

void consider_file(Walk::Folder& f, const struct stat& st, std::string_view name, bool maybe_sent, bool homonym,
                   Context& ctx) {
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kLargestFile) {
    ctx.ecartes.add(f.path);
    return;
  }
  // Set aside when it was too large: it has shrunk since, so it goes like any other file.
  if (!ctx.ecartes.empty()) ctx.ecartes.remove(f.path);
  const Empreinte now{size, to_ms(st.st_mtim)};
  const std::uint64_t status = to_ns(st.st_ctim);
  if ((maybe_sent && is_sent(ctx.envoyes, f.path, now)) || still_refused(ctx.refused, ctx.ecartes, f.path, now, status))
    return;
  std::string relatif = f.root_len == std::string::npos ? std::string(name) : f.path.substr(f.root_len);
  if (ctx.canonical) {
    std::string canonical;
    if (ctx.spare && !ctx.spare->empty()) {
      canonical = std::move(ctx.spare->back());
      ctx.spare->pop_back();
    }
    if (f.canonical_root.empty() || f.root_len == std::string::npos) canonical.clear();
    else canonical.assign(f.canonical_root).append(relatif);
    ctx.canonical->push_back(std::move(canonical));
  }
  ctx.items.push_back(AEnvoyer{f.path, std::move(relatif), f.nom, now.taille, now.modifie, homonym});
  if (ctx.statuses) ctx.statuses->push_back(status);
}

// Goes on with the walk of one folder until the batch is full or the folder is done (its stack
// is then empty). The depth of the stack is bounded by kDeepestLevel.
void walk(Walk::Folder& f, Context& ctx) {
  while (ctx.items.size() < kBatchSize && !f.stack.empty()) {
    Frame& frame = f.stack.back();
    if (frame.next >= frame.listing.size()) {
      f.stack.pop_back();
      continue;
    }
    const int dfd = frame_fd(frame, f.path);
    if (dfd < 0) {  // the folder went away since it was listed
      f.stack.pop_back();
      continue;
    }
    const char* name_c = frame.listing.data() + frame.next + 1;
    const std::string_view name(name_c);
    unsigned char type = static_cast<unsigned char>(frame.listing[frame.next]);
    frame.next += name.size() + 2;
    const std::size_t base_len = frame.base_len;
    const unsigned depth = frame.depth;
    const bool homonym = frame.below_shared || (!frame.shared.empty() && frame.shared.contains(std::string(name)));

    if (is_skipped_name(name)) continue;
    struct stat st {};
    if (type == DT_REG || type == DT_UNKNOWN) {
      if (::fstatat(dfd, name_c, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    // Links, FIFOs, sockets and devices are never listed nor followed: a FIFO would block.
    if (type != DT_DIR && type != DT_REG) continue;
    if (type == DT_DIR && depth + 1 > kDeepestLevel) continue;
    f.path.resize(base_len);
    f.path += name;
    // A name that is not UTF-8 could not be written as text that names the file again, and the
    // cloud refuses names that Linux allows: such a file, or a folder with all it holds, is set
    // aside by name, here and only here, so that the user hears of it, the page never gets it,
    // and the next files still go.
    if (!is_valid_utf8(name)) {
      ctx.ecartes.add(to_valid_utf8(f.path) + std::string(kReasonSeparator) + std::string(kNotUtf8Reason));
      continue;
    }
    if (const auto reason = refused_name_reason(name)) {
      ctx.ecartes.add(f.path + std::string(kReasonSeparator) + std::string(*reason));
      continue;
    }
    if (type == DT_DIR) {
      // A folder tracked on its own is walked on its own: each file belongs to one folder.
      if (ctx.tracked && std::binary_search(ctx.tracked->begin(), ctx.tracked->end(), f.path)) continue;
      // O_NOFOLLOW: an entry swapped for a link since the listing is refused, not followed.
      const int sub = ::openat(dfd, name_c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      Frame child;
      child.depth = depth + 1;
      child.base_len = f.path.size() + 1;
      child.below_shared = homonym;
      read_listing(sub, child);
      find_shared_names(child);
      f.path.push_back('/');
      f.stack.push_back(std::move(child));  // `frame` is not used past this point
      continue;
    }
    consider_file(f, st, name, anything_sent_below(frame, f.path, ctx.envoyes), homonym, ctx);
  }
  // Nothing stays open between calls, and the register may change before the next one.
  for (Frame& frame : f.stack) {
    frame.dir.reset();
    frame.sent = Frame::Sent::unknown;
  }
}

std::optional<std::string> canonical_form(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// A file of the previous batch, read again: false when it is sent, gone or set aside since.
bool still_to_send(AEnvoyer& item, std::uint64_t& status, const Envoyes& envoyes, SetAside& ecartes,
                   RefusedFiles& refused) {
  if (is_sent(envoyes, item.chemin, {item.taille, item.modifie})) return false;
  struct stat st {};
  if (::lstat(item.chemin.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kLargestFile) {
    ecartes.add(item.chemin);
    return false;
  }
  item.taille = size;
  item.modifie = to_ms(st.st_mtim);
  status = to_ns(st.st_ctim);
  const Empreinte now{item.taille, item.modifie};
  return !is_sent(envoyes, item.chemin, now) && !still_refused(&refused, ecartes, item.chemin, now, status);
}

}  // namespace

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::optional<Empreinte> fingerprint_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Empreinte{static_cast<std::uint64_t>(st.st_size), to_ms(st.st_mtim)};
}

std::optional<std::uint64_t> status_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return to_ns(st.st_ctim);
}

bool is_skipped_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.front() == '~') return true;
  static constexpr std::array<std::string_view, 6> names = {
      "thumbs.db", ".ds_store", "desktop.ini", "$recycle.bin", "node_modules", "system volume information"};
  for (std::string_view n : names)
    if (equals_lowered(name, n)) return true;
  return ends_with_lowered(name, ".tmp") || ends_with_lowered(name, ".crdownload") ||
         ends_with_lowered(name, ".part");
}

bool has_refused_character(std::string_view name) {
  static constexpr auto refused = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : std::string_view("\\:*?\"<>|")) table[c] = true;
    return table;
  }();
  return std::any_of(name.begin(), name.end(), [](char c) { return refused[static_cast<unsigned char>(c)]; });
}

namespace {

bool is_name_reason(std::string_view reason) {
  return reason == kNotUtf8Reason || reason == kRefusedNameReason || is_refused_name_sentence(reason);
}

// One of the reasons the walk writes itself, by the name of a file or folder (never by its
// content): such an entry is kept only as long as the walk finds that name again.
bool is_scanner_reason(std::string_view reason) {
  if (is_name_reason(reason) || reason.starts_with(kSameNameReasonStart)) return true;
  if (!reason.starts_with(kFolderReasonStart)) return false;
  const std::size_t end = reason.find(" » : ", kFolderReasonStart.size());
  return end != std::string_view::npos && is_name_reason(reason.substr(end + std::string_view(" » : ").size()));
}

}  // namespace

std::string_view set_aside_path(std::string_view entry) {
  // A path may hold the separator too: the entry's reason is the first tail, from the end, that
  // is one of the walk's own.
  for (std::size_t at = entry.rfind(kReasonSeparator); at != std::string_view::npos && at > 0;
       at = entry.rfind(kReasonSeparator, at - 1)) {
    if (is_scanner_reason(entry.substr(at + kReasonSeparator.size()))) return entry.substr(0, at);
  }
  return entry;
}

std::optional<std::string> tracked_folder_reason(const std::vector<Dossier>& dossiers, std::size_t index) {
  const Dossier& d = dossiers[index];
  // The cloud folder of a tracked folder is named after it: a name the cloud refuses would stop
  // every file of it at the folder's creation.
  if (const auto reason = refused_name_reason(d.nom)) return std::string(kFolderReasonStart) + d.nom + " » : " + std::string(*reason);
  // Registers written before two folders of one cloud name were refused may hold such a pair:
  // the first keeps the cloud folder, the second waits, said, rather than mix its files in.
  const std::string key = cloud_name_key(d.nom);
  for (std::size_t i = 0; i < index; ++i)
    if (cloud_name_key(dossiers[i].nom) == key)
      return std::string(kSameNameReasonStart) + dossiers[i].nom +
             " » : leurs fichiers arriveraient dans le même dossier de NorvelCloud. Renommez l’un des deux dossiers pour "
             "synchroniser celui-ci.";
  return std::nullopt;
}

// --- set-aside list --------------------------------------------------------------------------

SetAside::SetAside(std::vector<std::string> entries) : entries_(std::move(entries)) {
  index_.insert(entries_.begin(), entries_.end());
}

void SetAside::add(std::string entry) {
  if (!index_.insert(entry).second) return;
  entries_.push_back(std::move(entry));
  changed_ = true;
}

bool SetAside::remove(const std::string& entry) {
  if (index_.erase(entry) == 0) return false;
  entries_.erase(std::find(entries_.begin(), entries_.end(), entry));
  changed_ = true;
  return true;
}

// --- resumable walk --------------------------------------------------------------------------

Walk::Walk() = default;
Walk::~Walk() = default;

void Walk::restart(std::uint64_t generation, const Etat& state) {
  generation_ = generation;
  folder_index_ = 0;
  folder_.reset();
  handed_.clear();
  handed_marked_.clear();
  handed_status_.clear();
  handed_count_.clear();
  canonical_.clear();
  ecartes_ = SetAside(state.ecartes);
  // Files the cloud refused before the program started again: their fingerprints were not kept,
  // so each is tried once more, its entry leaving the list until it is refused again (a file
  // mended meanwhile must not stay listed as refused).
  for (const std::string& entry : state.ecartes) {
    if (set_aside_path(entry) != entry) continue;  // the scanner's own reasons
    const std::size_t at = entry.rfind(kReasonSeparator);
    if (at == std::string::npos || at == 0 || entry.find('/', at) != std::string::npos) continue;  // a bare path
    refused_.try_emplace(entry.substr(0, at), Refused{kUnknownFingerprint, entry});
  }
}

namespace {

// Keeps the walk's own entry for a tracked folder as it is now: the one given, or none, and no
// entry left from an earlier reason.
void set_folder_entry(SetAside& ecartes, const std::string& chemin, const std::optional<std::string>& reason) {
  const std::string wanted = reason ? chemin + std::string(kReasonSeparator) + *reason : std::string();
  std::vector<std::string> stale;
  for (const std::string& entry : ecartes.entries())
    if (entry != wanted && set_aside_path(entry) == chemin && entry.size() > chemin.size()) stale.push_back(entry);
  for (const std::string& entry : stale) ecartes.remove(entry);
  if (reason) ecartes.add(wanted);
}

}  // namespace

std::vector<AEnvoyer> Walk::next_batch(const Etat& state, bool& finished) {
  std::vector<AEnvoyer> items;
  std::vector<std::string> canonical;
  std::vector<std::uint64_t> statuses;
  std::vector<std::uint8_t> counts;
  items.reserve(kBatchSize);
  canonical.reserve(kBatchSize);
  statuses.reserve(kBatchSize);
  counts.reserve(kBatchSize);
  for (std::size_t i = 0; i < handed_.size(); ++i) {
    std::uint64_t status = handed_status_[i];
    if (handed_marked_[i] || handed_count_[i] >= kMostHandings ||
        !still_to_send(handed_[i], status, state.envoyes, ecartes_, refused_)) {
      if (spare_.size() < kBatchSize) spare_.push_back(std::move(canonical_[i]));
      continue;
    }
    items.push_back(std::move(handed_[i]));
    canonical.push_back(std::move(canonical_[i]));
    statuses.push_back(status);
    counts.push_back(static_cast<std::uint8_t>(handed_count_[i] + 1));
  }

  std::vector<std::string> tracked;
  tracked.reserve(state.dossiers.size());
  for (const Dossier& d : state.dossiers) tracked.push_back(d.chemin);
  std::sort(tracked.begin(), tracked.end());
  Context ctx{state.envoyes, items, ecartes_, &tracked, &canonical, &spare_, &refused_, &statuses};

  while (items.size() < kBatchSize) {
    if (!folder_) {
      if (folder_index_ >= state.dossiers.size()) break;
      const std::size_t index = folder_index_++;
      const Dossier& d = state.dossiers[index];
      const auto refusal = tracked_folder_reason(state.dossiers, index);
      set_folder_entry(ecartes_, d.chemin, refusal);
      if (refusal) continue;
      folder_ = open_folder(d.chemin, d.chemin, d.nom, 0);
      if (!folder_) continue;  // not there (a drive removed): its turn comes at the next walk
      if (auto resolved = canonical_form(d.chemin)) {
        folder_->canonical_root = std::move(*resolved);
        if (folder_->canonical_root.back() != '/') folder_->canonical_root.push_back('/');
      }
    }
    walk(*folder_, ctx);
    if (folder_->stack.empty()) folder_.reset();
  }
  finished = !folder_ && folder_index_ >= state.dossiers.size();
  counts.resize(items.size(), 1);  // the walk's own files, handed for the first time
  handed_ = items;
  handed_marked_.assign(handed_.size(), false);
  handed_status_ = std::move(statuses);
  handed_count_ = std::move(counts);
  next_marked_ = 0;
  canonical_ = std::move(canonical);
  return items;
}

void Walk::marked(std::string_view chemin, const Empreinte& empreinte) {
  const std::size_t n = handed_.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (next_marked_ + k) % n;
    if (handed_[i].chemin != chemin) continue;
    handed_marked_[i] = handed_[i].taille == empreinte.taille && handed_[i].modifie == empreinte.modifie;
    next_marked_ = i + 1;
    return;
  }
}

std::optional<std::uint64_t> Walk::handed_status(std::string_view chemin) const {
  for (std::size_t i = 0; i < handed_.size(); ++i)
    if (handed_[i].chemin == chemin) return handed_status_[i];
  return std::nullopt;
}

std::uint64_t count_pending(const Etat& state, RefusedFiles refused) {
  std::vector<std::string> tracked;
  tracked.reserve(state.dossiers.size());
  for (const Dossier& d : state.dossiers) tracked.push_back(d.chemin);
  std::sort(tracked.begin(), tracked.end());
  SetAside scratch(state.ecartes);  // what the count would set aside stays out of the register
  std::vector<AEnvoyer> items;
  items.reserve(kBatchSize);
  Context ctx{state.envoyes, items, scratch, &tracked, nullptr, nullptr, &refused, nullptr};
  std::uint64_t pending = 0;
  for (std::size_t index = 0; index < state.dossiers.size(); ++index) {
    const Dossier& d = state.dossiers[index];
    if (tracked_folder_reason(state.dossiers, index)) continue;
    auto folder = open_folder(d.chemin, d.chemin, d.nom, 0);
    if (!folder) continue;
    // The walk stops at each batch's size: the items are counted and dropped, and it goes on.
    while (!folder->stack.empty()) {
      walk(*folder, ctx);
      pending += items.size();
      items.clear();
    }
  }
  return pending;
}

void scan_folder(const std::string& root, const std::string& dir, const std::string& nom,
                 const Envoyes& envoyes, unsigned depth, std::vector<AEnvoyer>& items,
                 std::vector<std::string>& ecartes) {
  if (items.size() >= kBatchSize) return;
  SetAside aside(std::move(ecartes));
  Context ctx{envoyes, items, aside, nullptr, nullptr, nullptr, nullptr, nullptr};
  if (auto folder = open_folder(root, dir, nom, depth)) walk(*folder, ctx);
  ecartes = aside.entries();
}

}  // namespace synchro
