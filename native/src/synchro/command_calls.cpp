// The dispatcher's side of the synchro_ commands: read the arguments with the shell's readers,
// run the typed body, answer once. Kept apart from the bodies so that code using only the
// bodies does not need the shell's library.
#include <mutex>

#include "shell/app.hpp"
#include "shell/args.hpp"
#include "synchro/commands.hpp"

namespace synchro {

namespace {

std::mutex g_process_mutex;  // guards the three below only; never held with another lock
// The services installed at start-up; each register built from them receives a copy, never these
// themselves.
Services g_services;
// Held by shared_ptr, so a command that already fetched the register keeps using it after
// install_services resets it or the shell's folder changes.
std::shared_ptr<Synchro> g_process;
std::filesystem::path g_process_dir;  // the shell's folder g_process was made for

// Each wrapper answers through exactly one reply call: the view as JSON on success, or the body's
// error.
void answer_view(shell::CommandCall& call, const shell::Result<EtatBrut>& view) {
  if (view) call.reply.json(write_view(*view)); else call.reply.error(view.error());
}

void answer_null(shell::CommandCall& call, const shell::Result<void>& done) {
  if (done) call.reply.null(); else call.reply.error(done.error());
}

using shell::field;

// The argument records of the commands that take any, in the command table's order.
struct ReglagesArgs {
  ModificationReglages reglages;
};
struct CheminArgs {
  std::string chemin;
};
// Also the arguments of synchro_lire: a file and the fingerprint the walk gave it.
struct MarquerEnvoyeArgs {
  std::string chemin;
  std::uint64_t taille = 0, modifie = 0;
};
struct SignalerErreurArgs {
  std::string message;
};
struct EcarterArgs {
  std::string chemin;
  std::uint64_t taille = 0, modifie = 0;
  std::string raison;
};

}  // namespace

// Dropping the current register makes the next process_synchro build one from the new services,
// while callers still holding the old one keep it alive.
void install_services(Services services) {
  std::lock_guard lock(g_process_mutex);
  g_services = std::move(services);
  g_process.reset();
}

// Two modes: with a data folder in the installed services there is one register for the whole
// process, whatever App is passed; without one, the register follows the App's folder. For
// example, if calls come with /a, then /b, then /a, a new register is built at the second call and
// again at the third.
std::shared_ptr<Synchro> process_synchro(shell::App& app) {
  std::lock_guard lock(g_process_mutex);
  if (g_services.data_dir) {
    if (!g_process) g_process = std::make_shared<Synchro>(g_services);
    return g_process;
  }
  const std::filesystem::path dir = app.paths().data_dir;
  if (!g_process || dir != g_process_dir) {
    // A copy, so g_services keeps data_dir unset and later calls still compare folders in this
    // branch.
    Services services = g_services;
    // An empty folder from the App still builds a register, whose resolver answers an error
    // instead of a path.
    services.data_dir = shell_data_dir(dir);
    g_process = std::make_shared<Synchro>(std::move(services));
    g_process_dir = dir;
  }
  return g_process;
}

void synchro_etat(shell::CommandCall& call, shell::App& app) {
  // etat folds a load failure into the view's last error, so this command always answers JSON.
  call.reply.json(write_view(etat(*process_synchro(app))));
}

void synchro_reglages(shell::CommandCall& call, shell::App& app) {
  auto a = shell::read_args<ReglagesArgs>(
      call, field("reglages", &ReglagesArgs::reglages, modification_reglages_from_json));
  if (!a) return call.reply.error(a.error());
  answer_view(call, reglages(*process_synchro(app), a->reglages));
}

void synchro_ajouter_dossier(shell::CommandCall& call, shell::App& app) {
  // process_synchro holds g_process_mutex only while fetching the register, so neither that lock
  // nor the register's is taken while the dialog waits.
  auto s = process_synchro(app);
  // The wait for the dialog holds no lock; the register is locked only once it answered.
  const FolderPick answer = s->services().pick_folder ? s->services().pick_folder(app) : FolderPick{};
  answer_view(call, ajouter_dossier(*s, answer));
}

void synchro_retirer_dossier(shell::CommandCall& call, shell::App& app) {
  auto a = shell::read_args<CheminArgs>(call, field("chemin", &CheminArgs::chemin));
  if (!a) return call.reply.error(a.error());
  answer_view(call, retirer_dossier(*process_synchro(app), a->chemin));
}

void synchro_prochains(shell::CommandCall& call, shell::App& app) {
  auto items = prochains(*process_synchro(app));
  if (items) call.reply.json(write_items(*items)); else call.reply.error(items.error());
}

void synchro_restants(shell::CommandCall& call, shell::App& app) {
  auto count = restants(*process_synchro(app));
  // The count is sent as a bare JSON number.
  if (count) call.reply.json(std::to_string(*count)); else call.reply.error(count.error());
}

void synchro_marquer_envoye(shell::CommandCall& call, shell::App& app) {
  using A = MarquerEnvoyeArgs;
  auto a = shell::read_args<A>(call, field("chemin", &A::chemin), field("taille", &A::taille),
                               field("modifie", &A::modifie));
  if (!a) return call.reply.error(a.error());
  answer_null(call, marquer_envoye(*process_synchro(app), a->chemin, a->taille, a->modifie));
}

void synchro_signaler_erreur(shell::CommandCall& call, shell::App& app) {
  auto a = shell::read_args<SignalerErreurArgs>(call, field("message", &SignalerErreurArgs::message));
  if (!a) return call.reply.error(a.error());
  answer_null(call, signaler_erreur(*process_synchro(app), std::move(a->message)));
}

void synchro_ecarter(shell::CommandCall& call, shell::App& app) {
  using A = EcarterArgs;
  auto a = shell::read_args<A>(call, field("chemin", &A::chemin), field("taille", &A::taille),
                               field("modifie", &A::modifie), field("raison", &A::raison));
  if (!a) return call.reply.error(a.error());
  // The fingerprint is built as {taille, modifie}, the same order lire uses.
  answer_null(call, ecarter(*process_synchro(app), a->chemin, Empreinte{a->taille, a->modifie}, a->raison));
}

void synchro_reprendre(shell::CommandCall& call, shell::App& app) {
  auto a = shell::read_args<CheminArgs>(call, field("chemin", &CheminArgs::chemin));
  if (!a) return call.reply.error(a.error());
  answer_null(call, reprendre(*process_synchro(app), a->chemin));
}

void synchro_empreinte(shell::CommandCall& call, shell::App& app) {
  auto a = shell::read_args<CheminArgs>(call, field("chemin", &CheminArgs::chemin));
  if (!a) return call.reply.error(a.error());
  auto now = empreinte(*process_synchro(app), a->chemin);
  if (!now) return call.reply.error(now.error());
  // An empty optional means the path is not a regular file now, answered as null rather than an
  // error.
  if (!*now) return call.reply.null();
  // Both fields are unsigned integers, so the object can be written by hand with no quoting or
  // escaping.
  call.reply.json("{\"taille\":" + std::to_string((*now)->taille) + ",\"modifie\":" + std::to_string((*now)->modifie) + "}");
}

void synchro_lire(shell::CommandCall& call, shell::App& app) {
  using A = MarquerEnvoyeArgs;
  // taille is also the number of bytes lire_intact reads from offset 0.
  auto a = shell::read_args<A>(call, field("chemin", &A::chemin), field("taille", &A::taille),
                               field("modifie", &A::modifie));
  if (!a) return call.reply.error(a.error());
  auto bytes = lire_intact(*process_synchro(app), a->chemin, Empreinte{a->taille, a->modifie});
  if (!bytes) return call.reply.error(bytes.error());
  // Null when the fingerprint after the read differs from the one given, or fewer bytes came back
  // than taille.
  if (!*bytes) return call.reply.null();
  call.reply.bytes(std::move(**bytes));
}

void synchro_oublier(shell::CommandCall& call, shell::App& app) {
  answer_view(call, oublier(*process_synchro(app)));
}

void synchro_renvoyer(shell::CommandCall& call, shell::App& app) {
  auto a = shell::read_args<CheminArgs>(call, field("chemin", &CheminArgs::chemin));
  if (!a) return call.reply.error(a.error());
  auto count = renvoyer(*process_synchro(app), a->chemin);
  // The answer is how many sent records were dropped; 0 means nothing was written.
  if (count) call.reply.json(std::to_string(*count)); else call.reply.error(count.error());
}

}  // namespace synchro
