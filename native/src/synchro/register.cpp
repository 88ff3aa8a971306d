#include "synchro/register.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/fd.hpp"
#include "synchro/folders.hpp"
#include "synchro/journal.hpp"
#include "synchro/text.hpp"
#include "shell/system_error.hpp"

namespace synchro {

namespace fs = std::filesystem;

namespace {

std::string system_text(int err) { return shell::system_error_text(err); }

// --- reader ------------------------------------------------------------------------------------

// What the next value fills. `skip` is a value under a key the register does not know.
enum class Slot : std::uint8_t {
  root, reglages, actif, destination, dossiers, dossier, chemin, nom, envoyes, empreinte,
  taille, modifie, derniere_erreur, dernier_passage, ecartes, ecarte, skip,
};

enum class Kind : std::uint8_t {
  root_object, reglages_object, dossiers_array, dossier_object, envoyes_object, empreinte_object,
  ecartes_array, skip_object, skip_array,
};

struct Frame {
  Kind kind;
  Slot pending = Slot::skip;                // slot of the value after the last key
  std::set<std::string, std::less<>> seen;  // keys met in this object (duplicates are refused)
  bool has_first = false, has_second = false;
};

// Streams the text through nlohmann's SAX parser (iterative, so nesting costs no native stack)
// straight into an Etat, with no intermediate document.
class StateReader {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit StateReader(const ReadLimits& limits) : limits_(limits) {}

  bool null() {
    switch (value_slot()) {
      case Slot::derniere_erreur: etat_.derniere_erreur.reset(); return true;
      case Slot::skip: return true;
      default: return fail("valeur null inattendue");
    }
  }
  bool boolean(bool b) {
    switch (value_slot()) {
      case Slot::actif: reglages_.actif = b; frames_.back().has_first = true; return true;
      case Slot::skip: return true;
      default: return fail("booléen inattendu");
    }
  }
  bool number_unsigned(number_unsigned_t n) {
    switch (value_slot()) {
      case Slot::taille: empreinte_.taille = n; frames_.back().has_first = true; return true;
      case Slot::modifie: empreinte_.modifie = n; frames_.back().has_second = true; return true;
      case Slot::dernier_passage: etat_.dernier_passage = n; return true;
      case Slot::skip: return true;
      default: return fail("nombre inattendu");
    }
  }
  bool number_integer(number_integer_t) { return other_number(); }
  bool number_float(number_float_t, const string_t&) { return other_number(); }
  bool binary(binary_t&) { return fail("valeur binaire inattendue"); }

  bool string(string_t& s) {
    switch (value_slot()) {
      case Slot::destination: reglages_.destination = std::move(s); frames_.back().has_second = true; return true;
      case Slot::chemin: dossier_.chemin = std::move(s); frames_.back().has_first = true; return true;
      case Slot::nom: dossier_.nom = std::move(s); frames_.back().has_second = true; return true;
      case Slot::derniere_erreur: etat_.derniere_erreur = std::move(s); return true;
      case Slot::ecarte: etat_.ecartes.push_back(std::move(s)); return true;
      case Slot::skip: return true;
      default: return fail("texte inattendu");
    }
  }

  bool start_object(std::size_t) {
    switch (value_slot()) {
      case Slot::root: return push(Kind::root_object);
      case Slot::reglages: reglages_ = Reglages{}; return push(Kind::reglages_object);
      case Slot::dossier: dossier_ = Dossier{}; return push(Kind::dossier_object);
      case Slot::envoyes: return push(Kind::envoyes_object);
      case Slot::empreinte: empreinte_ = Empreinte{}; return push(Kind::empreinte_object);
      case Slot::skip: return push(Kind::skip_object);
      default: return fail("objet inattendu");
    }
  }
  bool start_array(std::size_t) {
    switch (value_slot()) {
      case Slot::dossiers: return push(Kind::dossiers_array);
      case Slot::ecartes: return push(Kind::ecartes_array);
      case Slot::skip: return push(Kind::skip_array);
      default: return fail("tableau inattendu");
    }
  }

  bool key(string_t& k) {
    Frame& f = frames_.back();
    if (f.kind == Kind::envoyes_object) {
      // The map itself detects a repeated path when the fingerprint is stored.
      envoye_key_ = std::move(k);
      f.pending = Slot::empreinte;
      return true;
    }
    if (!f.seen.insert(k).second) return fail("clé « " + k + " » en double");
    f.pending = slot_for_key(f.kind, k);
    return true;
  }

  bool end_object() {
    const Frame f = std::move(frames_.back());
    frames_.pop_back();
    switch (f.kind) {
      case Kind::reglages_object:
        if (!f.has_first) return fail("clé « actif » absente");
        if (!f.has_second) return fail("clé « destination » absente");
        etat_.reglages = std::move(reglages_);
        return true;
      case Kind::dossier_object:
        if (!f.has_first) return fail("clé « chemin » absente");
        if (!f.has_second) return fail("clé « nom » absente");
        etat_.dossiers.push_back(std::move(dossier_));
        return true;
      case Kind::empreinte_object: {
        if (!f.has_first) return fail("clé « taille » absente");
        if (!f.has_second) return fail("clé « modifie » absente");
        // A file written by us lists the keys in order, so the hint makes loading linear.
        const std::size_t before = etat_.envoyes.size();
        etat_.envoyes.emplace_hint(etat_.envoyes.end(), std::move(envoye_key_), empreinte_);
        if (etat_.envoyes.size() == before) return fail("fichier envoyé en double");
        return true;
      }
      default:
        return true;
    }
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    if (error_.empty()) error_ = "JSON invalide vers l’octet " + std::to_string(position);
    return false;
  }

  shell::Result<Etat> finish(bool parsed) {
    if (!parsed || !error_.empty())
      return shell::Err{error_.empty() ? std::string("JSON invalide") : error_};
    return std::move(etat_);
  }

 private:
  Slot value_slot() const {
    if (frames_.empty()) return Slot::root;
    const Frame& f = frames_.back();
    switch (f.kind) {
      case Kind::dossiers_array: return Slot::dossier;
      case Kind::ecartes_array: return Slot::ecarte;
      case Kind::skip_array: return Slot::skip;
      default: return f.pending;
    }
  }

  static Slot slot_for_key(Kind kind, std::string_view k) {
    switch (kind) {
      case Kind::root_object:
        if (k == "reglages") return Slot::reglages;
        if (k == "dossiers") return Slot::dossiers;
        if (k == "envoyes") return Slot::envoyes;
        if (k == "derniere_erreur") return Slot::derniere_erreur;
        if (k == "dernier_passage") return Slot::dernier_passage;
        if (k == "ecartes") return Slot::ecartes;
        return Slot::skip;
      case Kind::reglages_object:
        if (k == "actif") return Slot::actif;
        if (k == "destination") return Slot::destination;
        return Slot::skip;
      case Kind::dossier_object:
        if (k == "chemin") return Slot::chemin;
        if (k == "nom") return Slot::nom;
        return Slot::skip;
      case Kind::empreinte_object:
        if (k == "taille") return Slot::taille;
        if (k == "modifie") return Slot::modifie;
        return Slot::skip;
      default:
        return Slot::skip;
    }
  }

  bool push(Kind kind) {
    if (frames_.size() >= limits_.max_depth) return fail("imbrication trop profonde");
    frames_.push_back(Frame{kind, Slot::skip, {}, false, false});
    return true;
  }

  bool other_number() {
    if (value_slot() == Slot::skip) return true;
    return fail("entier positif attendu");
  }

  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  ReadLimits limits_;
  std::vector<Frame> frames_;
  Etat etat_;
  Reglages reglages_;
  Dossier dossier_;
  Empreinte empreinte_;
  std::string envoye_key_;
  std::string error_;
};

// --- writer ------------------------------------------------------------------------------------

void append_bool(std::string& out, bool b) { out += b ? "true" : "false"; }
void append_optional(std::string& out, const std::optional<std::string>& s) {
  if (s) append_json_string(out, *s); else out += "null";
}

// One compact JSON object, its members written in the order they are given.
class CompactObject {
 public:
  explicit CompactObject(std::string& out) : out_(out) { out_.push_back('{'); }
  // Writes the member's name; the caller appends its value.
  CompactObject& key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    // Names are this file's own ASCII words: nothing in them needs escaping.
    out_.push_back('"');
    out_.append(name);
    out_ += "\":";
    return *this;
  }
  CompactObject& text(std::string_view name, std::string_view s) { key(name); append_json_string(out_, s); return *this; }
  CompactObject& flag(std::string_view name, bool b) { key(name); append_bool(out_, b); return *this; }
  CompactObject& number(std::string_view name, std::uint64_t n) { key(name); append_u64(out_, n); return *this; }
  CompactObject& optional_text(std::string_view name, const std::optional<std::string>& s) {
    key(name);
    append_optional(out_, s);
    return *this;
  }
  void end() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool first_ = true;
};

void append_string_list_compact(std::string& out, const std::vector<std::string>& list) {
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    append_json_string(out, list[i]);
  }
  out.push_back(']');
}

// --- files -------------------------------------------------------------------------------------

// Like `mkdir -p`, with the private mode the XDG rules ask for the folders it creates.
shell::Result<void> make_directories(const fs::path& dir) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return shell::Err{system_text(errno)};
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return shell::Err{system_text(errno)};
  if (!S_ISDIR(st.st_mode)) return shell::Err{system_text(ENOTDIR)};
  return {};
}

// 0, or the system's error number.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The system's words alone (« Aucun espace disponible sur le périphérique ») do not say what
// was being written, nor what it costs: the register's file and what it holds are named.
std::string register_write_failure(std::string_view start, int err, const fs::path& file) {
  std::string text = std::string(start) + system_text(err) + ". Le registre de synchronisation « " + file.string() +
                     " » n’a pas pu être enregistré";
  if (err == ENOSPC || err == EDQUOT) return text + " : le disque est plein, libérez de la place sur ce disque.";
  return text + ".";
}

std::string journal_write_failure(int err, const fs::path& file) {
  return "Écriture impossible : " + system_text(err) + ". Le journal des envois « " + file.string() +
         " » n’a pas pu être complété";
}

using shell::Fd;

enum class ReadOutcome { ok, missing, not_a_file, failed };

struct ReadResult {
  ReadOutcome outcome;
  std::string text;
  int error = 0;  // failed: the system's error number
};

ReadResult read_whole(const fs::path& path) {
  // O_NONBLOCK: a FIFO put there by someone must not hang the reader.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return {errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed, {}, errno};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {ReadOutcome::failed, {}, errno};
  if (!S_ISREG(st.st_mode)) return {ReadOutcome::not_a_file, {}, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {ReadOutcome::failed, {}, errno};
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return {ReadOutcome::ok, std::move(text), 0};
}

std::string unreadable_text(int err) {
  return "Le registre de synchronisation n’a pas pu être lu (" + system_text(err) +
         ") : rien n’a été modifié, un nouvel essai aura lieu à la prochaine demande.";
}

// The file is only as trustworthy as whatever last wrote into the data folder: a folder the
// dialog would have refused is not tracked, and the user is told which.
void drop_refused_folders(Etat& state) {
  std::vector<Dossier> kept;
  std::vector<std::string> dropped;
  for (Dossier& d : state.dossiers) {
    if (auto why = recorded_folder_refusal(d)) {
      std::fprintf(stderr, "synchro: folder %s of the register left out: %s\n", d.chemin.c_str(), why->c_str());
      dropped.push_back("« " + to_valid_utf8(d.chemin) + " »");
      continue;
    }
    kept.push_back(std::move(d));
  }
  state.dossiers = std::move(kept);
  if (dropped.empty()) return;
  std::string list;
  for (const std::string& d : dropped) list += (list.empty() ? "" : ", ") + d;
  state.derniere_erreur = std::string(kDamageNoticeStart) + "était endommagé : il citait " + list +
                          (dropped.size() == 1 ? ", qui n’a pas été choisi comme un dossier à synchroniser : ce dossier "
                                                 "n’est pas synchronisé."
                                               : ", qui n’ont pas été choisis comme des dossiers à synchroniser : ces "
                                                 "dossiers ne sont pas synchronisés.");
}

bool is_damage_notice(const std::optional<std::string>& text) {
  return text && text->starts_with(kDamageNoticeStart) && text->find("endommagé") != std::string::npos;
}

std::string local_stamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Renames a damaged register out of the way so the next save cannot destroy it.
shell::Result<std::string> set_aside(const fs::path& file) {
  const std::string base = file.filename().string() + ".endommage-" + local_stamp();
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    const fs::path target = file.parent_path() / name;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) continue;
    if (::rename(file.c_str(), target.c_str()) != 0) return shell::Err{system_text(errno)};
    return name;
  }
  return shell::Err{system_text(EEXIST)};
}

}  // namespace

// --- text --------------------------------------------------------------------------------------

shell::Result<Etat> parse_state(std::string_view text, const ReadLimits& limits) {
  // The JSON lexer refuses ill-formed UTF-8 inside strings and any non-ASCII byte outside them,
  // but takes a NUL byte for the end of the input; no JSON text holds one.
  if (text.find('\0') != std::string_view::npos) return shell::Err{"octet nul dans le texte"};
  StateReader reader(limits);
  const bool parsed = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  return reader.finish(parsed);
}

std::string write_state(const Etat& s) {
  std::string out;
  out.reserve(256 + s.envoyes.size() * 128);
  out += "{\n  \"reglages\": {\n    \"actif\": ";
  append_bool(out, s.reglages.actif);
  out += ",\n    \"destination\": ";
  append_json_string(out, s.reglages.destination);
  out += "\n  },\n  \"dossiers\": ";
  if (s.dossiers.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < s.dossiers.size(); ++i) {
      if (i) out += ",\n";
      out += "    {\n      \"chemin\": ";
      append_json_string(out, s.dossiers[i].chemin);
      out += ",\n      \"nom\": ";
      append_json_string(out, s.dossiers[i].nom);
      out += "\n    }";
    }
    out += "\n  ]";
  }
  out += ",\n  \"envoyes\": ";
  if (s.envoyes.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first = true;
    using namespace std::string_view_literals;
    for (const auto& [path, e] : s.envoyes) {
      out.append(first ? "    "sv : ",\n    "sv);
      first = false;
      append_json_string(out, path);
      out.append(": {\n      \"taille\": "sv);
      append_u64(out, e.taille);
      out.append(",\n      \"modifie\": "sv);
      append_u64(out, e.modifie);
      out.append("\n    }"sv);
    }
    out += "\n  }";
  }
  out += ",\n  \"derniere_erreur\": ";
  append_optional(out, s.derniere_erreur);
  out += ",\n  \"dernier_passage\": ";
  append_u64(out, s.dernier_passage);
  out += ",\n  \"ecartes\": ";
  if (s.ecartes.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < s.ecartes.size(); ++i) {
      if (i) out += ",\n";
      out += "    ";
      append_json_string(out, s.ecartes[i]);
    }
    out += "\n  ]";
  }
  out += "\n}";
  return out;
}

std::string write_view(const EtatBrut& v) {
  std::string out;
  CompactObject view(out);
  view.key("reglages");
  CompactObject(out).flag("actif", v.reglages.actif).text("destination", v.reglages.destination).end();
  view.key("dossiers");
  out.push_back('[');
  for (std::size_t i = 0; i < v.dossiers.size(); ++i) {
    const DossierAffiche& d = v.dossiers[i];
    if (i) out.push_back(',');
    CompactObject(out).text("chemin", d.chemin).text("nom", d.nom).flag("present", d.present)
        .number("envoyes", d.envoyes).end();
  }
  out.push_back(']');
  view.number("total_envoyes", v.total_envoyes).optional_text("derniere_erreur", v.derniere_erreur)
      .number("dernier_passage", v.dernier_passage).key("ecartes");
  append_string_list_compact(out, v.ecartes);
  view.end();
  return out;
}

std::string write_items(const std::vector<AEnvoyer>& items) {
  std::size_t size = 2;
  for (const AEnvoyer& a : items) size += a.chemin.size() + a.relatif.size() + a.dossier.size() + 112;
  std::string out;
  out.reserve(size);  // escapes aside, the answer is written without growing
  // Written by whole pieces rather than member by member: a first pass answers 200,000 of them.
  using namespace std::string_view_literals;
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    const AEnvoyer& a = items[i];
    out.append(i ? ",{\"chemin\":"sv : "{\"chemin\":"sv);
    append_json_string(out, a.chemin);
    out.append(",\"relatif\":"sv);
    append_json_string(out, a.relatif);
    out.append(",\"dossier\":"sv);
    append_json_string(out, a.dossier);
    out.append(",\"taille\":"sv);
    append_u64(out, a.taille);
    out.append(",\"modifie\":"sv);
    append_u64(out, a.modifie);
    if (a.homonyme) out.append(",\"homonyme\":true"sv);
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

// --- paths -------------------------------------------------------------------------------------

bool is_below(std::string_view path, std::string_view folder) {
  if (folder.empty() || path.size() <= folder.size() || !path.starts_with(folder)) return false;
  return folder.back() == '/' || path[folder.size()] == '/';
}

std::pair<Envoyes::const_iterator, Envoyes::const_iterator> entries_below(const Envoyes& envoyes,
                                                                         std::string_view folder) {
  if (folder.empty()) return {envoyes.end(), envoyes.end()};
  std::string prefix(folder);
  if (prefix.back() != '/') prefix.push_back('/');
  // Every key that starts with "<folder>/" sorts before "<folder>0" ('0' follows '/').
  std::string after = prefix;
  after.back() = static_cast<char>('/' + 1);
  auto first = envoyes.lower_bound(prefix);
  if (first != envoyes.end() && first->first == prefix) ++first;  // nothing below, the folder itself
  return {first, envoyes.lower_bound(after)};
}

// --- data folder -------------------------------------------------------------------------------

DataDirResolver fixed_data_dir(fs::path dir) {
  return [dir = std::move(dir)]() -> shell::Result<fs::path> { return dir; };
}

// --- register ----------------------------------------------------------------------------------

// The journal file as this process knows it. `open` is positioned by offset, never by the file's
// end, so the bytes of a write that failed half-way are overwritten by the next mark.
struct Register::Journal {
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal() {
    if (fd >= 0) ::close(fd);
  }
  fs::path path;
  int fd = -1;
  TextStamp base;           // the register text the journal continues
  std::uint64_t bytes = 0;  // header and whole lines
  std::size_t marks = 0;
  std::size_t compact_at = 0;
  bool unflushed = false;
  std::chrono::steady_clock::time_point flushed_at{};
  std::string line;  // the last mark's line, its buffer kept for the next one
};

Register::Register(DataDirResolver data_dir, RegisterOptions options)
    : data_dir_(std::move(data_dir)), options_(options) {}

std::size_t Register::compact_at(std::size_t entries) const {
  return std::max(options_.compact_min_marks, entries * std::max<std::size_t>(options_.marks_per_entry, 1));
}

Register::~Register() {
  if (journal_ && journal_->unflushed && journal_->fd >= 0) (void)::fdatasync(journal_->fd);
}

Register::Update::Update(Register& reg) : reg_(&reg), lock_(reg.update_mutex_) {}

Register::Update Register::begin_update() { return Update(*this); }

shell::Result<fs::path> Register::state_file_path() const {
  auto dir = data_dir_();
  if (!dir) return shell::Err{"Dossier de données introuvable : " + dir.error()};
  if (auto made = make_directories(*dir); !made)
    return shell::Err{"Dossier de données inaccessible : " + made.error()};
  return *dir / kStateFileName;
}

shell::Result<std::shared_ptr<Etat>> Register::read_files() {
  journal_.reset();
  auto path = state_file_path();
  if (!path) return std::make_shared<Etat>();
  ReadResult read = read_whole(*path);
  if (read.outcome == ReadOutcome::missing) return std::make_shared<Etat>();
  // A folder (or a FIFO, a socket) standing at the register's path would never become readable:
  // it is set aside like damaged content, not tried again for ever.
  const bool not_a_file = read.outcome == ReadOutcome::not_a_file;
  if (read.outcome == ReadOutcome::failed) return shell::Err{unreadable_text(read.error)};
  const TextStamp stamp = stamp_of(read.text);

  // The journal continues this very text or none: read it before deciding anything.
  const fs::path journal_path = path->parent_path() / kJournalFileName;
  ReadResult journal_read = read_whole(journal_path);
  if (journal_read.outcome == ReadOutcome::failed || journal_read.outcome == ReadOutcome::not_a_file)
    return shell::Err{unreadable_text(journal_read.error)};
  JournalContent journal;
  if (journal_read.outcome == ReadOutcome::ok) journal = read_journal(journal_read.text, stamp);
  if (journal.skipped > 0)
    std::fprintf(stderr, "synchro: %zu damaged lines of the journal skipped\n", journal.skipped);

  auto parsed = not_a_file ? shell::Result<Etat>(shell::Err{"pas un fichier ordinaire"}) : parse_state(read.text);
  if (parsed) {
    auto state = std::make_shared<Etat>(std::move(parsed).value());
    for (const Mark& m : journal.marks) apply_mark(*state, m);
    journal_ = std::make_unique<Journal>();
    journal_->path = journal_path;
    journal_->base = stamp;
    if (journal.continues_base) {
      journal_->bytes = journal.whole_bytes;
      journal_->marks = journal.marks.size();
    }
    journal_->compact_at = compact_at(state->envoyes.size());
    drop_refused_folders(*state);
    notice_unseen_ = is_damage_notice(state->derniere_erreur);
    return state;
  }

  // Content that does not parse: starting afresh would let the next save destroy whatever the
  // file still holds, so it is kept beside under another name and the user is told. The marks
  // of its journal are files really sent, so they are kept.
  auto fresh = std::make_shared<Etat>();
  auto aside = set_aside(*path);
  if (aside) {
    fresh->derniere_erreur = std::string(kDamageNoticeStart) +
                             "était endommagé : il a été mis de côté sous le nom « " + *aside +
                             " » et la synchronisation repart de zéro.";
  } else {
    fresh->derniere_erreur = std::string(kDamageNoticeStart) + "est endommagé et n’a pas pu être mis de côté (" +
                             aside.error() + ") : la synchronisation repart de zéro.";
  }
  for (const Mark& m : journal.marks) {
    fresh->envoyes.insert_or_assign(m.chemin, m.empreinte);
    fresh->dernier_passage = m.passage;
  }
  notice_unseen_ = true;
  // Written at once so the notice survives a restart; a failure here shows at the next save.
  if (aside) (void)write_whole(*fresh);
  return fresh;
}

shell::Result<void> Register::write_whole(const Etat& state) {
  SHELL_TRY(const fs::path path, state_file_path());
  const fs::path temp = path.parent_path() / kTempFileName;
  // The writer cannot fail: every text is written as valid UTF-8 whatever it holds.
  const std::string text = write_state(state);
  // A temporary file left by a failure would hold the last free space of a full disk, and the
  // marks' journal needs that space: it goes with the failure.
  const auto failed = [&temp](std::string why) -> shell::Result<void> {
    (void)::unlink(temp.c_str());
    return shell::Err{std::move(why)};
  };
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return shell::Err{register_write_failure("Écriture impossible : ", errno, path)};
    if (const int err = write_all(fd.get(), text); err != 0)
      return failed(register_write_failure("Écriture impossible : ", err, path));
    if (::fsync(fd.get()) != 0) return failed(register_write_failure("Écriture impossible : ", errno, path));
    if (fd.close() != 0) return failed(register_write_failure("Écriture impossible : ", errno, path));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0)
    return failed(register_write_failure("Enregistrement impossible : ", errno, path));
  // The new file is in place for every reader; syncing the folder only makes the rename
  // durable across a power cut, so its failure is not the save's.
  if (int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  unsaved_ = false;

  // The old journal names the old text, so from here on it is stale whatever happens next: a
  // crash before it is emptied leaves marks that the new register already holds, and a load
  // leaves them out. Emptying it is therefore allowed to fail: the next mark starts it again.
  auto journal = std::make_unique<Journal>();
  journal->path = path.parent_path() / kJournalFileName;
  journal->base = stamp_of(text);
  journal->compact_at = compact_at(state.envoyes.size());
  journal_ = std::move(journal);
  return {};
}

shell::Result<void> Register::append_mark(const Mark& mark) {
  Journal& j = *journal_;
  if (j.fd < 0) {
    // First mark since the register was read or written: truncate whatever is there, unless it
    // is the journal that continues this register, and (re)write the header.
    const bool continues = j.bytes > 0;
    Fd fd(::open(j.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (continues ? 0 : O_TRUNC), 0600));
    if (fd.get() < 0) return shell::Err{journal_write_failure(errno, j.path)};
    if (continues) {
      // A line cut by a crash is dropped, so the next one starts on a line of its own.
      if (::ftruncate(fd.get(), static_cast<off_t>(j.bytes)) != 0)
        return shell::Err{journal_write_failure(errno, j.path)};
    } else {
      const std::string header = journal_header(j.base);
      if (::pwrite(fd.get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
        return shell::Err{journal_write_failure(errno ? errno : EIO, j.path)};
      j.bytes = header.size();
      j.unflushed = true;
    }
    j.fd = fd.release();
  }
  std::string& line = j.line;
  line.clear();
  append_journal_line(line, mark);
  const auto offset = static_cast<off_t>(j.bytes);
  const ssize_t n = ::pwrite(j.fd, line.data(), line.size(), offset);
  if (n != static_cast<ssize_t>(line.size())) {
    const int err = n < 0 ? errno : ENOSPC;
    (void)::ftruncate(j.fd, offset);
    return shell::Err{journal_write_failure(err, j.path)};
  }
  j.unflushed = true;
  const auto now = std::chrono::steady_clock::now();
  if (now - j.flushed_at >= options_.flush_interval) {
    if (::fdatasync(j.fd) != 0) {
      const int err = errno;
      (void)::ftruncate(j.fd, offset);
      return shell::Err{journal_write_failure(err, j.path)};
    }
    j.unflushed = false;
    j.flushed_at = now;
  }
  j.bytes += line.size();
  ++j.marks;
  return {};
}

Etat& Register::writable_state() {
  // Nobody else can hold the state past their update, so this copies only when a caller kept it.
  if (state_.use_count() > 1) state_ = std::make_shared<Etat>(*state_);
  return *state_;
}

void Register::keep_notice(Etat& next) const {
  if (notice_unseen_ && state_ && is_damage_notice(state_->derniere_erreur)) next.derniere_erreur = state_->derniere_erreur;
}

shell::Result<std::shared_ptr<const Etat>> Register::Update::load_state() {
  if (!reg_->state_) {
    SHELL_TRY(auto state, reg_->read_files());
    reg_->state_ = std::move(state);
  }
  return std::shared_ptr<const Etat>(reg_->state_);
}

shell::Result<void> Register::Update::save_state(Etat state) {
  // A register that cannot be read now is never replaced: the marks it holds would be lost.
  if (!reg_->state_) SHELL_TRY_VOID(load_state());
  reg_->keep_notice(state);
  const Etat* before = reg_->state_.get();
  const bool changes_listing = !before || before->dossiers != state.dossiers ||
                               before->reglages.actif != state.reglages.actif || before->envoyes != state.envoyes;
  SHELL_TRY_VOID(reg_->write_whole(state));
  reg_->state_ = std::make_shared<Etat>(std::move(state));
  if (changes_listing) ++reg_->generation_;
  return {};
}

shell::Result<void> Register::Update::mark_sent(std::string_view chemin, Empreinte empreinte, std::uint64_t passage) {
  Register& r = *reg_;
  if (!r.state_) {
    SHELL_TRY(auto state, r.read_files());
    r.state_ = std::move(state);
  }
  Mark mark{std::string(chemin), empreinte, passage, true};
  if (r.notice_unseen_ && is_damage_notice(r.state_->derniere_erreur)) mark.efface = false;
  if (!r.journal_) {
    // No register file yet: the first mark writes it whole, and the journal follows it.
    Etat next = *r.state_;
    apply_mark(next, mark);
    SHELL_TRY_VOID(r.write_whole(next));
    r.state_ = std::make_shared<Etat>(std::move(next));
    return {};
  }
  SHELL_TRY_VOID(r.append_mark(mark));
  apply_mark(r.writable_state(), std::move(mark));
  if (r.journal_->marks >= r.journal_->compact_at) {
    if (auto written = r.write_whole(*r.state_); !written) {
      // The marks are safe in the journal; try again once it has grown as much again.
      std::fprintf(stderr, "synchro: the register could not be rewritten: %s\n", written.error().c_str());
      r.journal_->compact_at = r.journal_->marks * 2;
    }
  }
  return {};
}

void Register::Update::set_ecartes(std::vector<std::string> ecartes) {
  if (!reg_->state_ || reg_->state_->ecartes == ecartes) return;
  reg_->writable_state().ecartes = std::move(ecartes);
  reg_->unsaved_ = true;
}

shell::Result<void> Register::Update::set_last_error(std::string message, std::uint64_t passage) {
  SHELL_TRY_VOID(load_state());
  Register& r = *reg_;
  const bool keep = r.notice_unseen_ && is_damage_notice(r.state_->derniere_erreur);
  Etat& state = r.writable_state();
  if (!keep) state.derniere_erreur = std::move(message);
  state.dernier_passage = passage;
  r.unsaved_ = true;
  return {};
}

shell::Result<void> Register::Update::save_pending() {
  if (!reg_->unsaved_ || !reg_->state_) return {};
  return reg_->write_whole(*reg_->state_);
}

void Register::Update::flush() {
  auto& j = reg_->journal_;
  if (!j || !j->unflushed || j->fd < 0) return;
  if (::fdatasync(j->fd) == 0) {
    j->unflushed = false;
    j->flushed_at = std::chrono::steady_clock::now();
  }
}

void Register::Update::view_answered(const EtatBrut& view) {
  if (reg_->notice_unseen_ && is_damage_notice(view.derniere_erreur)) reg_->notice_unseen_ = false;
}

// --- view --------------------------------------------------------------------------------------

EtatBrut state_view(const Etat& state) {
  EtatBrut v;
  v.reglages = state.reglages;
  v.dossiers.reserve(state.dossiers.size());
  for (const Dossier& d : state.dossiers) {
    struct stat st {};
    const bool present = ::stat(d.chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const auto [first, last] = entries_below(state.envoyes, d.chemin);
    // A folder that holds every sent file (the only one tracked, often) is counted without a walk.
    const bool all = first == state.envoyes.begin() && last == state.envoyes.end();
    v.dossiers.push_back(DossierAffiche{d.chemin, d.nom, present,
                                        all ? state.envoyes.size() : static_cast<std::uint64_t>(std::distance(first, last))});
  }
  v.total_envoyes = state.envoyes.size();
  v.derniere_erreur = state.derniere_erreur;
  v.dernier_passage = state.dernier_passage;
  v.ecartes = state.ecartes;
  return v;
}

}  // namespace synchro
