// The reply channel and the argument readers with the shell's texts.
#include "shell/command.hpp"

#include <limits>

namespace shell {

namespace {

constexpr std::string_view kNoAnswerText = "La commande s’est terminée sans donner de réponse.";

// French kind names used in argument errors. A negative integer is named separately so that an
// unsigned refusal says why.
std::string_view json_kind(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "un booléen";
    case nlohmann::json::value_t::string: return "un texte";
    case nlohmann::json::value_t::array: return "une liste";
    case nlohmann::json::value_t::object: return "un objet";
    case nlohmann::json::value_t::number_unsigned: return "un entier";
    case nlohmann::json::value_t::number_integer: return v.get<std::int64_t>() < 0 ? "un entier négatif" : "un entier";
    case nlohmann::json::value_t::number_float: return "un nombre à virgule";
    default: return "une valeur inconnue";
  }
}

std::string expected(std::string_view what, const nlohmann::json& got) {
  return std::string(what) + " attendu, " + std::string(json_kind(got)) + " reçu";
}

// The value under `key`, or the missing-key refusal. A null value counts as present here.
Result<const nlohmann::json*> find_key(const CommandCall& call, std::string_view key) {
  if (call.args.is_object()) {
    auto it = call.args.find(key);
    if (it != call.args.end()) return &*it;
  }
  return Err{invalid_argument_text(call.name, key, "la clé est absente")};
}

// Accepts an unsigned value, or a non-negative signed one, up to U's maximum. Floats, negatives
// and other kinds get the "expected" text. For a 32-bit target, 4294967296 stored as unsigned gets
// the "valeur trop grande" text instead.
template <class U>
Result<U> to_unsigned(const CommandCall& call, std::string_view key, const nlohmann::json& v, std::string_view what) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= std::numeric_limits<U>::max()) return static_cast<U>(n);
    return Err{invalid_argument_text(call.name, key, std::string(what) + " attendu, valeur trop grande reçue")};
  }
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    auto n = static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (n <= std::numeric_limits<U>::max()) return static_cast<U>(n);
  }
  return Err{invalid_argument_text(call.name, key, expected(what, v))};
}

constexpr std::string_view kU32 = "un entier de 0 à 4294967295";
constexpr std::string_view kU64 = "un entier de 0 à 18446744073709551615";

}  // namespace

// A Reply holds its sink until one answer goes out. If it is destroyed still holding the sink, the
// no-answer error is sent, so every call ends with exactly one answer.
Reply::Reply(std::shared_ptr<ReplySink> sink) : sink_(std::move(sink)) {}
Reply::Reply(Reply&&) noexcept = default;
// Before taking the other sink, the old one still held here gets the no-answer error.
Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) sink_->error(std::string(kNoAnswerText));
    sink_ = std::move(other.sink_);
  }
  return *this;
}
Reply::~Reply() {
  if (sink_) sink_->error(std::string(kNoAnswerText));
}

// Moving the sink into a local empties sink_ before the answer is sent. A second answer then does
// nothing, and the destructor sends no error.
void Reply::json(std::string compact_json) {
  if (auto s = std::move(sink_)) s->json(std::move(compact_json));
}
void Reply::bytes(ByteBuffer data) {
  if (auto s = std::move(sink_)) s->bytes(std::move(data));
}
void Reply::error(std::string text) {
  if (auto s = std::move(sink_)) s->error(std::move(text));
}

std::string command_not_found_text(std::string_view name) {
  return "La commande « " + std::string(name) + " » est introuvable.";
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "Argument « " + std::string(key) + " » invalide pour la commande « " + std::string(command) +
         " » : " + std::string(reason) + ".";
}

// A null value passes find_key but is not a string, so the result is the "un texte attendu, null
// reçu" refusal.
template <>
Result<std::string> arg<std::string>(const CommandCall& call, std::string_view key) {
  SHELL_TRY(const nlohmann::json* v, find_key(call, key));
  if (v->is_string()) return v->get<std::string>();
  return Err{invalid_argument_text(call.name, key, expected("un texte", *v))};
}

template <>
Result<bool> arg<bool>(const CommandCall& call, std::string_view key) {
  SHELL_TRY(const nlohmann::json* v, find_key(call, key));
  if (v->is_boolean()) return v->get<bool>();
  return Err{invalid_argument_text(call.name, key, expected("un booléen", *v))};
}

// The optional readers treat a non-object args value, an absent key and null alike as empty. Only
// a present value of the wrong kind is refused.
template <>
Result<std::optional<bool>> arg<std::optional<bool>>(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return std::optional<bool>{};
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::optional<bool>{};
  if (it->is_boolean()) return std::optional<bool>{it->get<bool>()};
  return Err{invalid_argument_text(call.name, key, expected("un booléen ou null", *it))};
}

template <>
Result<std::uint32_t> arg<std::uint32_t>(const CommandCall& call, std::string_view key) {
  SHELL_TRY(const nlohmann::json* v, find_key(call, key));
  return to_unsigned<std::uint32_t>(call, key, *v, kU32);
}

template <>
Result<std::uint64_t> arg<std::uint64_t>(const CommandCall& call, std::string_view key) {
  SHELL_TRY(const nlohmann::json* v, find_key(call, key));
  return to_unsigned<std::uint64_t>(call, key, *v, kU64);
}

// Returns a copy of any value present, null included.
template <>
Result<nlohmann::json> arg<nlohmann::json>(const CommandCall& call, std::string_view key) {
  SHELL_TRY(const nlohmann::json* v, find_key(call, key));
  return *v;
}

template <>
Result<std::optional<std::string>> arg<std::optional<std::string>>(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return std::optional<std::string>{};
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::optional<std::string>{};
  if (it->is_string()) return std::optional<std::string>{it->get<std::string>()};
  return Err{invalid_argument_text(call.name, key, expected("un texte ou null", *it))};
}

template <>
Result<std::optional<std::uint32_t>> arg<std::optional<std::uint32_t>>(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return std::optional<std::uint32_t>{};
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::optional<std::uint32_t>{};
  SHELL_TRY(std::uint32_t n, to_unsigned<std::uint32_t>(call, key, *it, "un entier de 0 à 4294967295 ou null"));
  return std::optional<std::uint32_t>{n};
}

// The first non-string element refuses the whole list, naming the kind it found.
template <>
Result<std::vector<std::string>> arg<std::vector<std::string>>(const CommandCall& call, std::string_view key) {
  SHELL_TRY(const nlohmann::json* v, find_key(call, key));
  if (!v->is_array()) return Err{invalid_argument_text(call.name, key, expected("une liste de textes", *v))};
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    if (!e.is_string())
      return Err{invalid_argument_text(call.name, key, "une liste de textes attendue, elle contient " +
                                                           std::string(json_kind(e)))};
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Each element goes through to_unsigned, and the first failure refuses the whole list.
template <>
Result<std::vector<std::uint32_t>> arg<std::vector<std::uint32_t>>(const CommandCall& call, std::string_view key) {
  SHELL_TRY(const nlohmann::json* v, find_key(call, key));
  if (!v->is_array()) return Err{invalid_argument_text(call.name, key, expected("une liste d’entiers", *v))};
  std::vector<std::uint32_t> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    SHELL_TRY(std::uint32_t n, to_unsigned<std::uint32_t>(call, key, e, "une liste d’entiers de 0 à 4294967295"));
    out.push_back(n);
  }
  return out;
}

// Same as find_key but refuses null. The pointer points into call.args and stays valid while those
// args are unchanged.
Result<const nlohmann::json*> arg_value(const CommandCall& call, std::string_view key) {
  SHELL_TRY(const nlohmann::json* v, find_key(call, key));
  if (v->is_null()) return Err{invalid_argument_text(call.name, key, "une valeur attendue, null reçu")};
  return v;
}

}  // namespace shell
