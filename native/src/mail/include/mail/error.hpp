// Mail error texts: "code: sentence", the failure value of every mail operation. The page splits
// them on the first ": ", so a code never holds one and a sentence is always French.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace norvel::mail {

enum class Code {
  secret_absent,
  certificat_invalide,
  reseau,
  identifiants_refuses,
  dossier_introuvable,
  protocole,
  requete_invalide,
  interne,
};

std::string_view code_name(Code code);

// "code: sentence".
std::string mail_error(Code code, std::string_view sentence);
inline shell::Err mail_err(Code code, std::string_view sentence) { return shell::Err{mail_error(code, sentence)}; }

// Fills each "{}" of a fixed pattern with the next argument, in one pass, so an argument that
// holds "{}" itself is never filled again.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

// True when a mail error text carries the given code.
bool has_code(std::string_view error_text, Code code);

}  // namespace norvel::mail
