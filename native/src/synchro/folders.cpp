#include "synchro/folders.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "synchro/scanner.hpp"
#include "synchro/text.hpp"

namespace synchro {

namespace {

// The folder as the system resolves it (links followed), or the path itself when it cannot be.
std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

}  // namespace

// Why a new folder cannot be tracked beside `dossiers`, or nothing. Each file must belong to one
// tracked folder and each tracked folder must reach a cloud folder of its own.
std::optional<std::string> folder_refusal(const std::string& chemin, const std::string& nom,
                                          const std::vector<Dossier>& dossiers) {
  // A link to the root is the root: everything on the machine would be served to the page.
  const std::string real = resolved(chemin);
  if (chemin == "/" || real == "/") return std::string(kRootFolderText);
  // Through a link, one folder can lie inside another whatever their paths say: the walk would
  // then list its files twice, so the resolved paths are compared as well.
  std::vector<std::string> reals;
  reals.reserve(dossiers.size());
  for (const Dossier& d : dossiers) reals.push_back(resolved(d.chemin));
  for (std::size_t i = 0; i < dossiers.size(); ++i)
    if (is_below(chemin, dossiers[i].chemin) || is_below(real, reals[i]) || real == reals[i])
      return "Ce dossier est déjà couvert par « " + dossiers[i].nom + " ». Ses fichiers partiraient en double.";
  for (std::size_t i = 0; i < dossiers.size(); ++i) {
    const Dossier& d = dossiers[i];
    if (is_below(d.chemin, chemin) || is_below(reals[i], real))
      return "Ce dossier contient « " + d.nom + " », qui est déjà synchronisé. Ses fichiers partiraient en double : "
             "retirez d’abord « " + d.nom + " ».";
  }
  // Its files go to destination/nom/...: two folders of one name would mix their files there,
  // and the cloud trims names, keeps one Unicode form, and its users on other systems see names
  // that differ only by case as one.
  const std::string key = cloud_name_key(nom);
  for (const Dossier& d : dossiers)
    if (cloud_name_key(d.nom) == key)
      return "Un dossier nommé « " + d.nom + " » est déjà synchronisé (" + d.chemin +
             ") : leurs fichiers arriveraient au même endroit sur NorvelCloud. Renommez l’un des deux dossiers.";
  if (has_refused_character(nom))
    return "Le nom « " + nom + " » contient un caractère que NorvelCloud refuse (\\ : * ? \" < > |) : "
           "renommez ce dossier pour le synchroniser.";
  return std::nullopt;
}

// The picker's path as the register keeps it, or the reason it cannot be one.
shell::Result<std::string> folder_path(const std::string& picked) {
  if (picked.empty() || picked.front() != '/')
    return shell::Err{"Dossier illisible : le chemin choisi n’est pas un chemin local absolu."};
  // The system would read the path only up to its first NUL: another folder than the one named.
  if (picked.find('\0') != std::string::npos)
    return shell::Err{"Dossier illisible : son chemin contient un caractère nul."};
  // A name that is not UTF-8 cannot be kept as text that still names the folder.
  if (!is_valid_utf8(picked))
    return shell::Err{"Dossier illisible : son chemin contient des caractères qui ne sont pas de l’UTF-8 valide."};
  std::string path = picked;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A path that goes somewhere by "." or ".." steps, or with empty ones, is not the folder's own
  // name: its last component would not be the folder's name either.
  for (std::size_t start = 1; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view step = std::string_view(path).substr(start, end - start);
    if (step.empty() || step == "." || step == "..")
      return shell::Err{"Dossier illisible : son chemin passe par « . », « .. » ou une étape vide."};
    start = end + 1;
  }
  return path;
}

std::string folder_name(const std::string& chemin) {
  const std::size_t slash = chemin.rfind('/');
  std::string last = chemin.substr(slash + 1);
  return last.empty() ? chemin : last;  // the root "/" has no last component
}

std::optional<std::string> recorded_folder_refusal(const Dossier& dossier) {
  auto path = folder_path(dossier.chemin);
  if (!path) return path.error();
  // The register keeps the form folder_path gave, under the name folder_name gave: anything else
  // was not written by the dialog (a name with a "/" would even lead out of the destination).
  if (*path != dossier.chemin) return std::string("Dossier illisible : son chemin n’est pas sous la forme enregistrée.");
  if (dossier.nom != folder_name(dossier.chemin))
    return "Le nom « " + dossier.nom + " » n’est pas celui du dossier " + dossier.chemin + ".";
  if (dossier.chemin == "/" || resolved(dossier.chemin) == "/") return std::string(kRootFolderText);
  return std::nullopt;
}

}  // namespace synchro
