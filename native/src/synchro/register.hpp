// The folder-synchronisation register: its records, its file synchro-dossiers.json (strict
// writer, lenient reader), the in-memory copy and the state view the commands answer.
// It knows nothing of the shell, the scanner or the page.
#pragma once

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
inline constexpr std::string_view kAppIdentifier = "fr.norvelsuite.desktop";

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

struct AEnvoyer {
  std::string chemin;
  std::string relatif;
  std::string dossier;
  std::uint64_t taille = 0;
  std::uint64_t modifie = 0;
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

// $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier> when XDG_DATA_HOME is unset,
// empty or relative (as the XDG base-directory rules say).
DataDirResolver xdg_data_dir(std::string identifier = std::string(kAppIdentifier));
DataDirResolver fixed_data_dir(std::filesystem::path dir);

// --- the register ------------------------------------------------------------------------------

// One register file and its cached copy. Every read and write goes through an Update, which
// holds the update mutex for its whole life, so a load, a change and a save never interleave
// with another caller's. The cache has a mutex of its own, taken only to swap a pointer.
class Register {
 public:
  explicit Register(DataDirResolver data_dir);
  Register(const Register&) = delete;
  Register& operator=(const Register&) = delete;

  class Update {
   public:
    // The cached state, or the file's, or the default one. Never fails. A damaged or unreadable
    // file is renamed aside first and the fresh state says so in `derniere_erreur`.
    std::shared_ptr<const Etat> load_state();
    // Writes the whole state atomically, then makes it the cached one.
    shell::Result<void> save_state(Etat state);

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
  std::shared_ptr<const Etat> cached() const;
  void set_cached(std::shared_ptr<const Etat> state);
  std::shared_ptr<const Etat> read_file();
  shell::Result<void> write_file(const Etat& state);

  DataDirResolver data_dir_;
  std::mutex update_mutex_;
  mutable std::mutex cache_mutex_;
  std::shared_ptr<const Etat> state_cache_;
};

// The view the commands answer; `present` looks at the disk (links followed).
EtatBrut state_view(const Etat& state);

}  // namespace synchro
