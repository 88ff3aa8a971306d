/*
 * Renders mail errors as text, the code's fixed name, ": " and the error's sentence, and fill puts
 * arguments into a sentence's {} places.
 */
#include "mail/error.hpp"

namespace norvel::mail {

std::string_view code_name(Code code) {
  switch (code) {
    case Code::secret_absent: return "secret_absent";
    case Code::certificat_invalide: return "certificat_invalide";
    case Code::reseau: return "reseau";
    case Code::identifiants_refuses: return "identifiants_refuses";
    case Code::dossier_introuvable: return "dossier_introuvable";
    case Code::protocole: return "protocole";
    case Code::requete_invalide: return "requete_invalide";
    case Code::interne: return "interne";
  }
  // Reached only for a value outside the listed codes, which is then reported as interne.
  return "interne";
}

std::string error_text(const MailError& error) {
  std::string out(code_name(error.code));
  out += ": ";
  out += error.sentence;
  return out;
}

// Arguments fill the {} pairs from left to right; extra pairs stay literal and extra arguments are
// dropped: fill("{} in {}", {"x"}) gives "x in {}".
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace norvel::mail
