// The synchro_ commands: their bodies as plain typed functions, and the command-call
// wrappers the dispatcher runs. The shell's folder dialog and the chosen_paths set are reached
// through two seams, so nothing here depends on the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command.hpp"
#include "shell/result.hpp"
#include "synchro/folders.hpp"
#include "synchro/register.hpp"
#include "synchro/scanner.hpp"

namespace synchro {

// What the folder dialog answered.
struct FolderPick {
  enum class Outcome { closed, cancelled, not_local, chosen };
  Outcome outcome = Outcome::closed;  // closed: the channel ended without an answer
  std::string text;                   // chosen: the path; not_local: the dialog facility's reason
};

// Shows a one-folder picker (no title, no starting folder) and waits for its answer. Runs on the
// task's worker thread; the dialog itself is the shell's business.
using FolderPicker = std::function<FolderPick(shell::App&)>;

// Adds each path to chosen_paths. The paths are canonical already: the walk resolves each
// tracked folder once and follows no link below it, so a batch costs no system call per file.
using PathRegistrar = std::function<void(const std::vector<std::string>&)>;

// Reads bytes of a file the page may read (a path of chosen_paths), as read_file_chunk does.
using ChunkReader = std::function<shell::Result<shell::ByteBuffer>(std::string_view path, std::uint64_t offset,
                                                                  std::uint64_t length)>;

// The shell's data folder (AppPaths::data_dir), or the reason there is none when it is empty.
DataDirResolver shell_data_dir(std::filesystem::path dir);

struct Services {
  DataDirResolver data_dir;               // unset: no folder (the dispatcher passes the shell's)
  FolderPicker pick_folder;               // unset: behaves as a picker that closed unanswered
  PathRegistrar register_chosen_paths;    // unset: nothing is registered
  RegisterOptions register_options = {};
  ChunkReader read_chunk = {};            // unset: every read is refused
};

// One register with the seams its commands use, and the walk that batches resume.
class Synchro {
 public:
  explicit Synchro(Services services);
  Register& registre() { return register_; }
  const Services& services() const { return services_; }
  // Used only under the register's update lock.
  Walk& walk() { return walk_; }

 private:
  Services services_;
  Register register_;
  Walk walk_;
};

// --- typed bodies (every changing body holds the register's update lock from load to save) ---

// A register that cannot be read now answers the default view with the reason as its last error.
EtatBrut etat(Synchro& s);
shell::Result<EtatBrut> reglages(Synchro& s, const ModificationReglages& change);
// Called once the picker has answered; the wait itself holds no lock.
shell::Result<EtatBrut> ajouter_dossier(Synchro& s, const FolderPick& answer);
shell::Result<EtatBrut> retirer_dossier(Synchro& s, std::string_view chemin);
shell::Result<std::vector<AEnvoyer>> prochains(Synchro& s);
// How many files the pass under way still has to send (0 when synchronisation is off): a walk
// of its own, run with no lock held, that leaves the batches' walk where it is.
shell::Result<std::uint64_t> restants(Synchro& s);
shell::Result<void> marquer_envoye(Synchro& s, std::string_view chemin, std::uint64_t taille,
                                   std::uint64_t modifie);
// Keeps the failure that ended a pass for the view; the register is not written whole for it.
shell::Result<void> signaler_erreur(Synchro& s, std::string message);
// Sets aside a file the cloud refused for itself (a refusal that would come again): it leaves
// the batches, listed with its reason among the set-aside files, until its size or time is no
// longer the one given or `oublier` is called. Only a file below a tracked folder.
shell::Result<void> ecarter(Synchro& s, std::string_view chemin, Empreinte empreinte, std::string_view raison);
// Lets a file set aside by `ecarter` come back in the batches before it changes (the cloud has
// more room now); nothing happens for a file that is not set aside.
shell::Result<void> reprendre(Synchro& s, std::string_view chemin);
// A file's size and time now, read as the walk reads them; nothing when it is not a regular file
// there. Only a file below a tracked folder, reached by plain steps and no link leading out of it.
shell::Result<std::optional<Empreinte>> empreinte(Synchro& s, std::string_view chemin);
// A small file whole, in one call, with the check that it is still what the walk saw once read:
// its bytes when its fingerprint after the read is `attendue`, nothing when it changed or went.
shell::Result<std::optional<shell::ByteBuffer>> lire_intact(Synchro& s, std::string_view chemin, Empreinte attendue);
shell::Result<EtatBrut> oublier(Synchro& s);
// Forgets the files recorded as sent below `chemin` (a tracked folder, or a folder below one by
// plain steps), so that the walk lists them again: the page found the cloud folder that held
// them gone and made it again. Answers how many were forgotten; writes nothing when none was.
shell::Result<std::uint64_t> renvoyer(Synchro& s, std::string_view chemin);

// The `reglages` argument: an object with optional `actif` (boolean) and `destination` (text);
// null counts as absent, other keys are skipped. The error is the reader's reason.
shell::Result<ModificationReglages> modification_reglages_from_json(const nlohmann::json& value);

inline constexpr std::string_view kNotTrackedText = "Ce fichier n’est dans aucun dossier synchronisé.";
inline constexpr std::string_view kNotTrackedFolderText = "Ce dossier n’est pas l’un des dossiers synchronisés.";
inline constexpr std::string_view kDestinationText =
    "La destination doit être un chemin absolu, par exemple /NorvelSuite.";
inline constexpr std::string_view kPickerClosedText = "Le sélecteur de dossier s’est fermé sans réponse.";
inline constexpr std::string_view kNotAFolderText = "Ce n’est pas un dossier.";

// --- the process-wide register ------------------------------------------------------------

// Replaces the services of the process-wide register; called once at start-up.
void install_services(Services services);
// The program's register: in the folder the installed services name, else in the shell's data
// folder of `app` (a new App with another folder gets a register of its own).
std::shared_ptr<Synchro> process_synchro(shell::App& app);

// --- command-call wrappers: arguments read in table order, answered exactly once -------------

void synchro_etat(shell::CommandCall& call, shell::App& app);
void synchro_reglages(shell::CommandCall& call, shell::App& app);
void synchro_ajouter_dossier(shell::CommandCall& call, shell::App& app);  // runs as a task
void synchro_retirer_dossier(shell::CommandCall& call, shell::App& app);
void synchro_prochains(shell::CommandCall& call, shell::App& app);
void synchro_restants(shell::CommandCall& call, shell::App& app);
void synchro_marquer_envoye(shell::CommandCall& call, shell::App& app);
void synchro_signaler_erreur(shell::CommandCall& call, shell::App& app);
void synchro_ecarter(shell::CommandCall& call, shell::App& app);
void synchro_reprendre(shell::CommandCall& call, shell::App& app);
void synchro_empreinte(shell::CommandCall& call, shell::App& app);
void synchro_lire(shell::CommandCall& call, shell::App& app);
void synchro_oublier(shell::CommandCall& call, shell::App& app);
void synchro_renvoyer(shell::CommandCall& call, shell::App& app);

}  // namespace synchro
