// What makes a folder one the synchronisation may track: the checks of the folder dialog's
// answer, applied as well to every folder read back from the register's file (whatever wrote
// there last, a folder the user never chose is not served).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "synchro/register.hpp"

namespace synchro {

inline constexpr std::string_view kRootFolderText =
    "Le dossier racine « / » ne peut pas être synchronisé : choisissez un dossier plus précis, par exemple "
    "votre dossier personnel.";

// The picker's path as the register keeps it, or the reason it cannot be one.
shell::Result<std::string> folder_path(const std::string& picked);

// The name a folder is tracked under: its path's last component.
std::string folder_name(const std::string& chemin);

// Why a new folder cannot be tracked beside `dossiers`, or nothing.
std::optional<std::string> folder_refusal(const std::string& chemin, const std::string& nom,
                                          const std::vector<Dossier>& dossiers);

// Why a folder of the register's file is not one the dialog could have added: its path not in
// the form folder_path gives, its name not the path's last component, or the root. The checks
// against the other folders are left to the engine: registers written before nesting and
// same-named folders were refused hold such pairs, and their files stay apart.
std::optional<std::string> recorded_folder_refusal(const Dossier& dossier);

}  // namespace synchro
