#include "synchro/commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "synchro/folders.hpp"
#include "synchro/scanner.hpp"
#include "synchro/text.hpp"

namespace synchro {

namespace {

bool names_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Applies `change` to a copy of the stored state and saves it, all under the update lock; the
// view is the one of the state as saved.
template <class Change>
shell::Result<EtatBrut> update_and_view(Synchro& s, Change&& change) {
  auto update = s.registre().begin_update();
  SHELL_TRY(auto current, update.load_state());
  Etat next = *current;
  current.reset();
  SHELL_TRY_VOID(change(next));
  SHELL_TRY_VOID(update.save_state(std::move(next)));
  SHELL_TRY(current, update.load_state());
  EtatBrut view = state_view(*current);
  update.view_answered(view);
  return view;
}

// The folder as the system resolves it (links followed), or nothing when it cannot be.
std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Whether the page may ask about `chemin`: a file the walk could have listed below a tracked
// folder. The text alone says nothing ("D/../../etc/shadow" begins with "D/"): the path must go
// down by plain steps (no NUL, no ".", "..", or empty step) and, as the walk follows no link
// below the tracked folder, the folder holding it must resolve to the tracked folder resolved
// followed by those same steps. The file itself is read without following a link.
bool designated(std::string_view chemin, const std::vector<Dossier>& dossiers) {
  if (chemin.find('\0') != std::string_view::npos) return false;
  const auto tracked = std::find_if(dossiers.begin(), dossiers.end(), [&](const Dossier& d) { return is_below(chemin, d.chemin); });
  if (tracked == dossiers.end()) return false;
  std::size_t start = tracked->chemin.size() + (tracked->chemin.back() == '/' ? 0 : 1);
  while (start <= chemin.size()) {
    const std::size_t end = std::min(chemin.find('/', start), chemin.size());
    const std::string_view step = chemin.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    start = end + 1;
  }
  const std::string path(chemin);
  const std::string parent = path.substr(0, path.rfind('/'));
  const auto real_root = real_path(tracked->chemin);
  const auto real_parent = real_path(parent);
  if (!real_root || !real_parent) return false;
  const std::string below = parent.substr(std::min(parent.size(), tracked->chemin.size()));
  return *real_parent == *real_root + below;
}

const char* type_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "un booléen";
    case nlohmann::json::value_t::string: return "un texte";
    case nlohmann::json::value_t::array: return "un tableau";
    case nlohmann::json::value_t::object: return "un objet";
    case nlohmann::json::value_t::binary: return "des octets";
    default: return "un nombre";
  }
}

}  // namespace

DataDirResolver shell_data_dir(std::filesystem::path dir) {
  return [dir = std::move(dir)]() -> shell::Result<std::filesystem::path> {
    if (dir.empty()) return shell::Err{"le système ne donne aucun dossier de données pour l’application."};
    return dir;
  };
}

Synchro::Synchro(Services services)
    : services_(std::move(services)),
      register_(services_.data_dir ? services_.data_dir : shell_data_dir({}), services_.register_options) {}

EtatBrut etat(Synchro& s) {
  auto update = s.registre().begin_update();
  // The page reads the state after every pass: the marks of the pass go to the disk now.
  update.flush();
  auto state = update.load_state();
  if (!state) {
    EtatBrut view = state_view(Etat{});
    view.derniere_erreur = state.error();
    return view;
  }
  EtatBrut view = state_view(**state);
  update.view_answered(view);
  return view;
}

shell::Result<EtatBrut> reglages(Synchro& s, const ModificationReglages& change) {
  return update_and_view(s, [&](Etat& next) -> shell::Result<void> {
    if (change.actif) {
      next.reglages.actif = *change.actif;
      if (*change.actif) next.derniere_erreur.reset();
    }
    if (change.destination) {
      std::string_view d = trim_unicode_white_space(*change.destination);
      while (!d.empty() && d.back() == '/') d.remove_suffix(1);
      if (d.empty() || utf8_length(d) == 1 || d.front() != '/') return shell::Err{std::string(kDestinationText)};
      next.reglages.destination = std::string(d);
    }
    return {};
  });
}

shell::Result<EtatBrut> ajouter_dossier(Synchro& s, const FolderPick& answer) {
  using Outcome = FolderPick::Outcome;
  switch (answer.outcome) {
    case Outcome::closed: return shell::Err{std::string(kPickerClosedText)};
    case Outcome::cancelled: return etat(s);
    case Outcome::not_local: return shell::Err{"Dossier illisible : " + answer.text};
    case Outcome::chosen: break;
  }
  SHELL_TRY(const std::string chemin, folder_path(answer.text));
  if (!names_directory(chemin)) return shell::Err{std::string(kNotAFolderText)};

  auto update = s.registre().begin_update();
  SHELL_TRY(auto current, update.load_state());
  const auto& dossiers = current->dossiers;
  if (std::any_of(dossiers.begin(), dossiers.end(), [&](const Dossier& d) { return d.chemin == chemin; })) {
    EtatBrut view = state_view(*current);
    update.view_answered(view);
    return view;
  }
  const std::string nom = folder_name(chemin);
  if (auto refused = folder_refusal(chemin, nom, dossiers)) return shell::Err{std::move(*refused)};
  Etat next = *current;
  current.reset();
  next.dossiers.push_back(Dossier{chemin, nom});
  SHELL_TRY_VOID(update.save_state(std::move(next)));
  SHELL_TRY(current, update.load_state());
  EtatBrut view = state_view(*current);
  update.view_answered(view);
  return view;
}

shell::Result<EtatBrut> retirer_dossier(Synchro& s, std::string_view chemin) {
  return update_and_view(s, [&](Etat& next) -> shell::Result<void> {
    std::erase_if(next.dossiers, [&](const Dossier& d) { return d.chemin == chemin; });
    // Only what lies below the folder goes: a sibling sharing its text prefix keeps its files,
    // and so does a folder inside it that is tracked on its own (a register written before
    // such nesting was refused).
    auto [first, last] = entries_below(next.envoyes, chemin);
    while (first != last) {
      const bool kept = std::any_of(next.dossiers.begin(), next.dossiers.end(),
                                    [&](const Dossier& d) { return is_below(first->first, d.chemin); });
      first = kept ? std::next(first) : next.envoyes.erase(first);
    }
    if (auto same = next.envoyes.find(chemin); same != next.envoyes.end()) next.envoyes.erase(same);
    return {};
  });
}

shell::Result<std::vector<AEnvoyer>> prochains(Synchro& s) {
  auto update = s.registre().begin_update();
  SHELL_TRY(auto state, update.load_state());
  if (!state->reglages.actif) return std::vector<AEnvoyer>{};
  Walk& walk = s.walk();
  if (walk.generation() != update.generation()) walk.restart(update.generation(), *state);
  bool finished = false;
  std::vector<AEnvoyer> items = walk.next_batch(*state, finished);
  state.reset();  // so that the set-aside list below changes the cached state in place

  if (!items.empty() && s.services().register_chosen_paths) {
    // A file whose folder could not be resolved is not registered, as one that cannot be
    // canonicalised would not be.
    const std::vector<std::string>& all = walk.canonical_paths();
    if (std::none_of(all.begin(), all.end(), [](const std::string& c) { return c.empty(); })) {
      s.services().register_chosen_paths(all);
    } else {
      std::vector<std::string> paths;
      paths.reserve(all.size());
      for (const std::string& canonical : all)
        if (!canonical.empty()) paths.push_back(canonical);
      s.services().register_chosen_paths(paths);
    }
  }
  if (walk.ecartes().changed()) {
    update.set_ecartes(walk.ecartes().entries());
    walk.ecartes().mark_taken();
  }
  if (finished) {
    // A walk that found nothing to send is over: the next call walks again from the top.
    if (items.empty()) walk.forget();
    SHELL_TRY_VOID(update.save_pending());
  }
  return items;
}

shell::Result<std::uint64_t> restants(Synchro& s) {
  std::shared_ptr<const Etat> state;
  RefusedFiles refused;
  {
    auto update = s.registre().begin_update();
    SHELL_TRY(state, update.load_state());
    if (!state->reglages.actif) return std::uint64_t{0};
    refused = s.walk().refused();
  }
  // The state is a snapshot: marks made meanwhile copy the register's own, never change this one.
  return count_pending(*state, std::move(refused));
}

shell::Result<void> marquer_envoye(Synchro& s, std::string_view chemin, std::uint64_t taille,
                                   std::uint64_t modifie) {
  auto update = s.registre().begin_update();
  SHELL_TRY(auto state, update.load_state());
  // A file the walk has just handed is one it listed below a tracked folder; any other is
  // checked as the other commands check theirs, so that nothing outside those folders enters
  // the register's sent files.
  Walk& walk = s.walk();
  const bool handed = walk.generation() == update.generation() && walk.handed_status(chemin).has_value();
  if (!handed && !designated(chemin, state->dossiers)) return shell::Err{std::string(kNotTrackedText)};
  state.reset();
  const Empreinte empreinte{taille, modifie};
  SHELL_TRY_VOID(update.mark_sent(chemin, empreinte, now_ms()));
  s.walk().marked(chemin, empreinte);
  return {};
}

shell::Result<void> signaler_erreur(Synchro& s, std::string message) {
  auto update = s.registre().begin_update();
  return update.set_last_error(std::move(message), now_ms());
}

shell::Result<void> ecarter(Synchro& s, std::string_view chemin, Empreinte empreinte, std::string_view raison) {
  auto update = s.registre().begin_update();
  SHELL_TRY(auto state, update.load_state());
  if (!designated(chemin, state->dossiers)) return shell::Err{std::string(kNotTrackedText)};
  Walk& walk = s.walk();
  if (walk.generation() != update.generation()) walk.restart(update.generation(), *state);
  state.reset();  // so that the set-aside list below changes the cached state in place
  // The screen splits an entry at its last separator and takes a reason holding "/" for part of
  // the path: the reason is kept to one line with no "/".
  std::string reason = to_valid_utf8(trim_unicode_white_space(raison));
  for (char& c : reason)
    if (c == '/' || c == '\n' || c == '\r') c = ' ';
  if (reason.empty()) reason = "NorvelCloud l’a refusé";
  std::string entry = std::string(chemin) + std::string(kReasonSeparator) + reason;
  RefusedFiles& refused = walk.refused();
  if (auto it = refused.find(std::string(chemin)); it != refused.end() && it->second.entry != entry)
    walk.ecartes().remove(it->second.entry);
  walk.ecartes().add(entry);
  // The status the file had when the walk handed it, before the page tried it: a change of mode
  // made while it was being read still lets it back.
  std::optional<std::uint64_t> status = walk.handed_status(chemin);
  if (!status) status = status_of(std::string(chemin));
  refused.insert_or_assign(std::string(chemin), Refused{empreinte, std::move(entry), status.value_or(~std::uint64_t{0})});
  if (walk.ecartes().changed()) {
    update.set_ecartes(walk.ecartes().entries());
    walk.ecartes().mark_taken();
  }
  return {};
}

shell::Result<void> reprendre(Synchro& s, std::string_view chemin) {
  auto update = s.registre().begin_update();
  SHELL_TRY(auto state, update.load_state());
  Walk& walk = s.walk();
  if (walk.generation() != update.generation()) walk.restart(update.generation(), *state);
  state.reset();  // so that the set-aside list below changes the cached state in place
  RefusedFiles& refused = walk.refused();
  auto it = refused.find(std::string(chemin));
  if (it == refused.end()) return {};
  walk.ecartes().remove(it->second.entry);
  refused.erase(it);
  if (walk.ecartes().changed()) {
    update.set_ecartes(walk.ecartes().entries());
    walk.ecartes().mark_taken();
  }
  return {};
}

shell::Result<std::optional<Empreinte>> empreinte(Synchro& s, std::string_view chemin) {
  {
    auto update = s.registre().begin_update();
    SHELL_TRY(auto state, update.load_state());
    if (!designated(chemin, state->dossiers)) return shell::Err{std::string(kNotTrackedText)};
  }
  return fingerprint_of(std::string(chemin));
}

shell::Result<std::optional<shell::ByteBuffer>> lire_intact(Synchro& s, std::string_view chemin, Empreinte attendue) {
  if (!s.services().read_chunk) return shell::Err{std::string(kNotTrackedText)};
  SHELL_TRY(shell::ByteBuffer bytes, s.services().read_chunk(chemin, 0, attendue.taille));
  // Read first, looked at after: a change made during the read shows in the fingerprint.
  const std::optional<Empreinte> now = fingerprint_of(std::string(chemin));
  if (now != attendue || bytes.size() != attendue.taille)
    return std::optional<shell::ByteBuffer>{};
  return std::optional<shell::ByteBuffer>{std::move(bytes)};
}

shell::Result<std::uint64_t> renvoyer(Synchro& s, std::string_view chemin) {
  auto update = s.registre().begin_update();
  SHELL_TRY(auto current, update.load_state());
  if (chemin.find('\0') != std::string_view::npos) return shell::Err{std::string(kNotTrackedFolderText)};
  const bool tracked = std::any_of(current->dossiers.begin(), current->dossiers.end(), [&](const Dossier& d) {
    return d.chemin == chemin || designated(std::string(chemin) + "/x", std::vector<Dossier>{d});
  });
  if (!tracked) return shell::Err{std::string(kNotTrackedFolderText)};
  const auto [first, last] = entries_below(current->envoyes, chemin);
  const auto forgotten = static_cast<std::uint64_t>(std::distance(first, last));
  // Nothing was sent there: nothing to write, as for every folder a first pass makes.
  if (forgotten == 0) return std::uint64_t{0};
  Etat next = *current;
  current.reset();
  const auto [from, to] = entries_below(next.envoyes, chemin);
  next.envoyes.erase(from, to);
  SHELL_TRY_VOID(update.save_state(std::move(next)));
  return forgotten;
}

shell::Result<EtatBrut> oublier(Synchro& s) {
  return update_and_view(s, [&s](Etat& next) -> shell::Result<void> {
    // Everything is tried again, the files the cloud refused included, from a fresh walk.
    s.walk().refused().clear();
    s.walk().forget();
    next.envoyes.clear();
    next.ecartes.clear();
    next.derniere_erreur.reset();
    return {};
  });
}

shell::Result<ModificationReglages> modification_reglages_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return shell::Err{std::string("un objet est attendu, pas ") + type_name(value)};
  ModificationReglages m;
  if (auto it = value.find("actif"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return shell::Err{std::string("« actif » doit être un booléen, pas ") + type_name(*it)};
    m.actif = it->get<bool>();
  }
  if (auto it = value.find("destination"); it != value.end() && !it->is_null()) {
    if (!it->is_string())
      return shell::Err{std::string("« destination » doit être un texte, pas ") + type_name(*it)};
    m.destination = it->get<std::string>();
  }
  return m;
}

}  // namespace synchro
