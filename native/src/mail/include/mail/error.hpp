// Mail errors: a code and a French sentence, the failure value of every mail operation. The
// answer's text is "code: sentence", written only where the reply is; the page splits it on the
// first ": ", so a code never holds one.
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

struct MailError {
  Code code = Code::interne;
  std::string sentence;
};

// A mail step's value, or its coded error.
template <class T>
using MailResult = shell::Result<T, MailError>;

inline MailError mail_err(Code code, std::string_view sentence) { return MailError{code, std::string(sentence)}; }

// "code: sentence": the text of the answer.
std::string error_text(const MailError& error);

// Fills each "{}" of a fixed pattern with the next argument, in one pass, so an argument that
// holds "{}" itself is never filled again.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace norvel::mail
