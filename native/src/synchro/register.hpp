// The folder-synchronisation register: its records, its file synchro-dossiers.json (strict
// writer, lenient reader), the in-memory copy and the state view the commands answer.
// It knows nothing of the shell, the scanner or the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace synchro {

inline constexpr std::string_view kStateFileName = "synchro-dossiers.json";
inline constexpr std::string_view kTempFileName = "synchro-dossiers.json.ecriture";

struct Reglages {
  bool actif = false;
  std::string destination = "/NorvelSuite";
  bool operator==(const Reglages&) const = default;
};

struct Dossier {
  std::string chemin;
  std::string nom;
  bool operator==(const Dossier&) const = default;
};

struct Empreinte {
  std::uint64_t taille = 0;
  std::uint64_t modifie = 0;
  bool operator==(const Empreinte&) const = default;
};

// Sorted by key in byte order of the UTF-8 text (std::string compares bytes as unsigned char).
using Envoyes = std::map<std::string, Empreinte, std::less<>>;

struct Etat {
  Reglages reglages;
  std::vector<Dossier> dossiers;
  Envoyes envoyes;
  std::optional<std::string> derniere_erreur;
  std::uint64_t dernier_passage = 0;
  std::vector<std::string> ecartes;
  bool operator==(const Etat&) const = default;
};

struct DossierAffiche {
  std::string chemin;
  std::string nom;
  bool present = false;
  std::uint64_t envoyes = 0;
  bool operator==(const DossierAffiche&) const = default;
};

struct EtatBrut {
  Reglages reglages;
  std::vector<DossierAffiche> dossiers;
  std::uint64_t total_envoyes = 0;
  std::optional<std::string> derniere_erreur;
  std::uint64_t dernier_passage = 0;
  std::vector<std::string> ecartes;
  bool operator==(const EtatBrut&) const = default;
};

struct ModificationReglages {
  std::optional<bool> actif;
  std::optional<std::string> destination;
};

struct Mark;

struct AEnvoyer {
  std::string chemin;
  std::string relatif;
  std::string dossier;
  std::uint64_t taille = 0;
  std::uint64_t modifie = 0;
  // Another local file of the same tracked folder reaches the same cloud name (its name, or a
  // folder's on its way, differs only in Unicode form or blanks at its ends): the cloud holding
  // a file of that name, size and time says nothing of which of the two it is. Written only when
  // set, as "homonyme": true.
  bool homonyme = false;
  bool operator==(const AEnvoyer&) const = default;
};

// --- the file's text -------------------------------------------------------------------------

struct ReadLimits {
  std::size_t max_depth = 32;  // the register itself nests three deep; the rest is foreign matter
};

// Reads the register's JSON text. Unknown keys are skipped (at any depth of nesting up to the
// limit); anything else the format does not allow makes the whole text unreadable, with a short
// phrase saying what was expected.
shell::Result<Etat> parse_state(std::string_view text, const ReadLimits& limits = {});

// The pretty form of the file: fixed key order, two-space indentation, no final newline.
std::string write_state(const Etat& state);

// The compact JSON answers of the commands.
std::string write_view(const EtatBrut& view);
std::string write_items(const std::vector<AEnvoyer>& items);

// --- membership at a path-component boundary ---------------------------------------------------

// True when `path` lies strictly below `folder` ("/a/Photos2/x" is not below "/a/Photos").
// An empty folder holds nothing.
bool is_below(std::string_view path, std::string_view folder);

// The keys of `envoyes` below `folder`, as a range [first, last).
std::pair<Envoyes::const_iterator, Envoyes::const_iterator> entries_below(const Envoyes& envoyes,
                                                                         std::string_view folder);

// --- where the file lives ----------------------------------------------------------------------

// Answers the application data folder, or the reason it has none (the caller adds the context).
using DataDirResolver = std::function<shell::Result<std::filesystem::path>()>;

DataDirResolver fixed_data_dir(std::filesystem::path dir);

// --- the register ------------------------------------------------------------------------------

struct RegisterOptions {
  // The register is written whole again, and its journal emptied, once the journal holds
  // `marks_per_entry` marks for each entry the register held when last written, and never fewer
  // than `compact_min_marks`: a mark costs a bounded amount on average (the register written
  // (1 + 1/marks_per_entry) times over at most, a first pass included), and a load folds in at
  // most that many marks per entry it reads (a mark line reads several times faster than an entry).
  std::size_t compact_min_marks = 4096;
  std::size_t marks_per_entry = 3;
  // A mark pushes the journal to the disk when the last push is older than this; every other
  // command pushes it at once. Until then a mark is in the file system but may not survive a
  // power cut (its file is then sent again); a crash of the program never loses it.
  std::chrono::milliseconds flush_interval{1000};
};

// The start of the notice a damaged register leaves in `derniere_erreur`.
inline constexpr std::string_view kDamageNoticeStart = "Le registre de synchronisation ";

// One register file, its journal of marks and the cached state. Everything goes through an
// Update, which holds the one update mutex for its whole life, so a load, a change and a save
// never interleave with another caller's, and a task that changes the register waits its turn.
class Register {
 public:
  explicit Register(DataDirResolver data_dir, RegisterOptions options = {});
  ~Register();  // pushes the journal to the disk
  Register(const Register&) = delete;
  Register& operator=(const Register&) = delete;

  class Update {
   public:
    // The cached state, or the file's with its journal folded in, or the default when there is
    // no file. Content that does not parse is renamed aside first and the fresh state says so in
    // `derniere_erreur`. A file that cannot be read now (no permission, no descriptor left) is
    // an error: nothing is cached nor written, and the next load tries again.
    shell::Result<std::shared_ptr<const Etat>> load_state();
    // Writes the whole state atomically and makes it the cached one; the journal starts afresh.
    // Loads first when nothing is loaded yet, so a file that cannot be read is never replaced.
    shell::Result<void> save_state(Etat state);
    // Records one file as sent (clearing the last error and moving `dernier_passage`): one line
    // appended to the journal before the cached state changes. Loads first when needed.
    shell::Result<void> mark_sent(std::string_view chemin, Empreinte empreinte, std::uint64_t passage);
    // Replaces the set-aside list of the cached state without writing it: it is derived from the
    // tree, so it goes to the disk with the next whole write (save_pending or any save).
    void set_ecartes(std::vector<std::string> ecartes);
    // Records the failure that ended a pass in the cached state, without writing it: a failing
    // pass every two minutes must not rewrite a large register each time. It goes to the disk
    // with the next whole write; a damage notice no view has carried yet is kept. Loads first.
    shell::Result<void> set_last_error(std::string message, std::uint64_t passage);
    // Writes the cached state whole when set_ecartes or set_last_error changed it since the last write.
    shell::Result<void> save_pending();
    // Pushes marks written since the last push to the disk.
    void flush();
    // Counts changes of what a walk lists (tracked folders, sent files other than by a mark,
    // the switch): a walk begun under another value starts over.
    std::uint64_t generation() const { return reg_->generation_; }
    // A view that carries the damage notice has been answered: from now on the notice is an
    // ordinary last error. Until then no command clears or replaces it.
    void view_answered(const EtatBrut& view);

   private:
    friend class Register;
    explicit Update(Register& reg);
    Register* reg_;
    std::unique_lock<std::mutex> lock_;
  };

  // Blocks until no other update is running.
  Update begin_update();

  // Resolves synchro-dossiers.json and creates its folder (mode 0700) when it is missing.
  shell::Result<std::filesystem::path> state_file_path() const;

 private:
  struct Journal;

  shell::Result<std::shared_ptr<Etat>> read_files();
  shell::Result<void> write_whole(const Etat& state);
  shell::Result<void> append_mark(const Mark& mark);
  void keep_notice(Etat& next) const;
  std::size_t compact_at(std::size_t entries) const;  // journal marks that call for a whole write
  Etat& writable_state();

  DataDirResolver data_dir_;
  RegisterOptions options_;
  std::mutex update_mutex_;  // guards everything below
  std::shared_ptr<Etat> state_;
  std::unique_ptr<Journal> journal_;
  std::uint64_t generation_ = 1;
  bool unsaved_ = false;        // set_ecartes or set_last_error changed the cached state since the last write
  bool notice_unseen_ = false;  // derniere_erreur holds a damage notice no view has carried yet
};

// The view the commands answer; `present` looks at the disk (links followed).
EtatBrut state_view(const Etat& state);

}  // namespace synchro
