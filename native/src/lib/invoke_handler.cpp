#include "invoke_handler.hpp"

#include <array>
#include <memory>
#include <mutex>

#include "credentials/commands.hpp"
#include "mail/commands.hpp"
#include "mail/error.hpp"
#include "platform/commands.hpp"
#include "platform/file_access.hpp"
#include "platform/paths.hpp"
#include "shell/guard.hpp"
#include "shell/runtime.hpp"
#include "synchro/commands.hpp"
#include "window_events.hpp"

namespace norvel {
namespace {

namespace p = norvel::platform;

constexpr std::array<CommandEntry, 53> kTable{{
    {"platform_info", Mode::inline_body, &p::platform_info},
    {"ready_to_show", Mode::inline_body, &p::ready_to_show},
    {"focus_main_window", Mode::inline_body, &p::focus_main_window},
    {"set_unread_badge", Mode::inline_body, &p::set_unread_badge},
    {"quitter", Mode::inline_body, &quitter},
    {"photos_etat", Mode::inline_body, &p::photos_etat},
    {"photos_reglages", Mode::inline_body, &p::photos_reglages},
    {"photos_menage_preparer", Mode::own_function, &p::photos_menage_preparer},
    {"photos_arreter", Mode::own_function, &p::photos_sans_argument},
    {"photos_ouvrir_reglages", Mode::own_function, &p::photos_sans_argument},
    {"photos_menage_supprimer", Mode::own_function, &p::photos_sans_argument},
    {"photos_tout_oublier", Mode::own_function, &p::photos_sans_argument},
    {"photos_menage_estimer", Mode::own_function, &p::photos_sans_argument},
    {"photos_demander_permission", Mode::own_function, &p::photos_sans_argument},
    {"photos_sauvegarder_maintenant", Mode::own_function, &p::photos_sans_argument},
    {"photos_menage_etat", Mode::own_function, &p::photos_sans_argument},
    {"choisir_fichiers", Mode::waiting_task, &p::choisir_fichiers},
    {"file_info_for_upload", Mode::task, &p::file_info_for_upload},
    {"read_file_chunk", Mode::task, &p::read_file_chunk},
    {"open_chosen_path", Mode::inline_body, &p::open_chosen_path},
    // The keyring may prompt (to be created or unlocked) for as long as its user takes: the
    // credential commands wait for it on the blocking pool, never on the UI thread, which keeps
    // drawing the window and answering the other commands meanwhile.
    {"credentials_save", Mode::waiting_task, &credentials::credentials_save},
    {"credentials_account", Mode::waiting_task, &credentials::credentials_account},
    {"credentials_clear", Mode::waiting_task, &credentials::credentials_clear},
    {"credentials_backend", Mode::waiting_task, &credentials::credentials_backend},
    {"credentials_auth_header", Mode::waiting_task, &credentials::credentials_auth_header},
    {"credentials_has_password", Mode::waiting_task, &credentials::credentials_has_password},
    {"mail_account_save", Mode::waiting_task, &credentials::mail_account_save},
    {"mail_account_list", Mode::waiting_task, &credentials::mail_account_list},
    {"mail_account_remove", Mode::waiting_task, &credentials::mail_account_remove},
    {"mail_test_connection", Mode::task_job, &mail::mail_test_connection},
    {"mail_list_folders", Mode::task_job, &mail::mail_list_folders},
    {"mail_list_messages", Mode::task_job, &mail::mail_list_messages},
    {"mail_list_window", Mode::task_job, &mail::mail_list_window},
    {"mail_fetch_message", Mode::task_job, &mail::mail_fetch_message},
    {"mail_fetch_attachment", Mode::task_job, &mail::mail_fetch_attachment},
    {"mail_save_attachment", Mode::task_job, &mail::mail_save_attachment},
    {"mail_set_flags", Mode::task_job, &mail::mail_set_flags},
    {"mail_move", Mode::task_job, &mail::mail_move},
    {"mail_send", Mode::task_job, &mail::mail_send},
    // The synchro_ commands read and write the register and walk the tracked folders, so they
    // run on the run-time's workers, never on the UI thread; the register's update lock keeps
    // them in order.
    {"synchro_etat", Mode::task, &synchro::synchro_etat},
    {"synchro_reglages", Mode::task, &synchro::synchro_reglages},
    {"synchro_ajouter_dossier", Mode::waiting_task, &synchro::synchro_ajouter_dossier},
    {"synchro_retirer_dossier", Mode::task, &synchro::synchro_retirer_dossier},
    {"synchro_prochains", Mode::task, &synchro::synchro_prochains},
    {"synchro_restants", Mode::task, &synchro::synchro_restants},
    {"synchro_marquer_envoye", Mode::task, &synchro::synchro_marquer_envoye},
    {"synchro_signaler_erreur", Mode::task, &synchro::synchro_signaler_erreur},
    {"synchro_ecarter", Mode::task, &synchro::synchro_ecarter},
    {"synchro_reprendre", Mode::task, &synchro::synchro_reprendre},
    {"synchro_empreinte", Mode::task, &synchro::synchro_empreinte},
    {"synchro_lire", Mode::task, &synchro::synchro_lire},
    {"synchro_oublier", Mode::task, &synchro::synchro_oublier},
    {"synchro_renvoyer", Mode::task, &synchro::synchro_renvoyer},
}};

constexpr std::size_t kLongestName = 29;

// For each byte length, the table's entries of that length: a length test, then at most a few
// fixed-size comparisons.
struct LengthIndex {
  std::array<std::uint8_t, kTable.size()> order{};
  std::array<std::uint8_t, kLongestName + 2> start{};  // entries of length n: order[start[n], start[n+1])
};

consteval LengthIndex make_length_index() {
  LengthIndex index;
  std::size_t next = 0;
  for (std::size_t length = 0; length <= kLongestName; ++length) {
    index.start[length] = static_cast<std::uint8_t>(next);
    for (std::size_t i = 0; i < kTable.size(); ++i)
      if (kTable[i].name.size() == length) index.order[next++] = static_cast<std::uint8_t>(i);
  }
  index.start[kLongestName + 1] = static_cast<std::uint8_t>(next);
  if (next != kTable.size()) throw "a command name is longer than the index allows";
  return index;
}

constexpr LengthIndex kIndex = make_length_index();

void install_synchro_services() {
  static std::once_flag once;
  std::call_once(once, [] {
    synchro::Services services;
    services.pick_folder = [](shell::App& app) {
      shell::FileDialogOptions options;
      options.directory = true;
      options.parent = "";
      auto answer = shell::open_dialog_blocking(app, std::move(options));
      if (!answer) return synchro::FolderPick{synchro::FolderPick::Outcome::closed, {}};
      if (!answer->has_value() || (*answer)->empty())
        return synchro::FolderPick{synchro::FolderPick::Outcome::cancelled, {}};
      std::string path = (**answer).front();
      if (path.empty() || path.front() != '/')
        return synchro::FolderPick{synchro::FolderPick::Outcome::not_local, "ce dossier n’est pas local"};
      return synchro::FolderPick{synchro::FolderPick::Outcome::chosen, std::move(path)};
    };
    // The synchronisation's walk hands canonical paths already (see synchro::PathRegistrar).
    services.register_chosen_paths = [](const std::vector<std::string>& canonical) {
      auto locked = platform::lock_chosen_paths();
      locked.paths.insert(canonical.begin(), canonical.end());
    };
    services.read_chunk = [](std::string_view path, std::uint64_t offset, std::uint64_t length) {
      return platform::read_chosen_chunk(path, offset, length);
    };
    synchro::install_services(std::move(services));
  });
}

// Nothing a body throws crosses into the shell: the page gets a sentence, the log the cause.
// The mail commands (the task jobs) answer "code: sentence" for it too, like every other
// failure of theirs, so the page reads it as its `interne` code.
void run_body(CommandBody body, Mode mode, shell::CommandCall& call, shell::App& app) {
  shell::guarded("command " + call.name, [&] { body(call, app); }, [&](std::string_view) {
    call.reply.error(mode == Mode::task_job ? mail::error_text(mail::mail_err(mail::Code::interne, shell::kInternalErrorText))
                                            : std::string(shell::kInternalErrorText));
  });
}

}  // namespace

const CommandEntry* find_command(std::string_view name) {
  if (name.size() > kLongestName) return nullptr;
  for (std::size_t i = kIndex.start[name.size()]; i < kIndex.start[name.size() + 1]; ++i) {
    const CommandEntry& entry = kTable[kIndex.order[i]];
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::size_t command_count() { return kTable.size(); }
const CommandEntry& command_at(std::size_t index) { return kTable.at(index); }

bool invoke_handler(shell::CommandCall& call, shell::App& app) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  install_synchro_services();
  const CommandBody body = entry->body;
  const Mode mode = entry->mode;
  switch (mode) {
    case Mode::inline_body:
    case Mode::own_function:
      run_body(body, mode, call, app);
      return true;
    case Mode::task:
    case Mode::waiting_task:
    case Mode::task_job: {
      // std::function wants a copyable closure; the call itself moves only.
      auto owned = std::make_shared<shell::CommandCall>(std::move(call));
      auto task = [owned, body, mode, &app] { run_body(body, mode, *owned, app); };
      if (mode == Mode::task) shell::runtime::spawn(std::move(task));
      else shell::runtime::spawn_waiting(std::move(task));
      return true;
    }
  }
  return false;
}

}  // namespace norvel
