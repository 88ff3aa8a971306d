// The JSON forms of the stored entries: strict on reading (what is in the store was written by
// us, so anything unexpected is reported rather than guessed at), compact on writing.
#include <set>

#include <nlohmann/json.hpp>

#include "credentials/credentials.hpp"

namespace norvel::credentials {

using nlohmann::json;
using shell::Err;

namespace {

// nlohmann keeps the last of two equal keys without a word; a key given twice is refused here.
Result<json> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get<std::string>()).second && duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      case json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    json value = json::parse(text.begin(), text.end(), watch);
    if (!duplicate.empty()) return Err{"clé « " + duplicate + " » en double"};
    return value;
  } catch (const json::exception& e) {
    return Err{e.what()};
  }
}

std::string_view kind(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "un booléen";
    case json::value_t::string: return "un texte";
    case json::value_t::array: return "une liste";
    case json::value_t::object: return "un objet";
    default: return "un nombre";
  }
}

// "un objet attendu, une liste reçue"
std::string type_error(std::string_view expected, const json& got) {
  return std::string(expected) + ", " + std::string(kind(got)) + (got.is_array() ? " reçue" : " reçu");
}

Result<std::string> text_field(const json& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end()) {
    if (required) return Err{"clé « " + std::string(key) + " » absente"};
    return std::string();
  }
  if (!it->is_string()) return Err{"clé « " + std::string(key) + " » : " + type_error("un texte attendu", *it)};
  return it->get<std::string>();
}

// Inputs reach here already parsed or checked as UTF-8, so the strict handler never fires.
std::string json_string(std::string_view s) { return json(std::string(s)).dump(); }

}  // namespace

Result<StoredAccount> stored_account_from_json(const json& value) {
  if (!value.is_object()) return Err{type_error("un objet attendu", value)};
  StoredAccount account;
  SHELL_TRY(account.server, text_field(value, "server", true));
  SHELL_TRY(account.username, text_field(value, "username", true));
  SHELL_TRY(account.display_name, text_field(value, "display_name", false));
  return account;
}

Result<StoredAccount> parse_stored_account(std::string_view json_text) {
  SHELL_TRY(json value, parse_strict(json_text));
  return stored_account_from_json(value);
}

std::string serialize_stored_account(const StoredAccount& account) {
  return "{\"server\":" + json_string(account.server) + ",\"username\":" + json_string(account.username) +
         ",\"display_name\":" + json_string(account.display_name) + "}";
}

Result<std::vector<std::string>> parse_name_list(std::string_view json_text) {
  SHELL_TRY(json value, parse_strict(json_text));
  if (!value.is_array()) return Err{type_error("une liste attendue", value)};
  std::vector<std::string> names;
  names.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string())
      return Err{"une liste de textes attendue, elle contient " + std::string(kind(item))};
    names.push_back(item.get<std::string>());
  }
  return names;
}

std::string serialize_name_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += json_string(names[i]);
  }
  out += ']';
  return out;
}

}  // namespace norvel::credentials
