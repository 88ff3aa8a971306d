// The page's calls of the program's own commands (everything that is not "plugin:<facility>|...").
// The shell hands each call to the installed handler; the handler answers it exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bytes.hpp"
#include "shell/result.hpp"

namespace shell {

class App;

// Where an answer goes. Implemented by each backend (the real command channel, the headless
// recorder of the tests). Called at most once; may be called from any thread.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void json(std::string compact_json) = 0;  // a JSON value, already serialised
  virtual void bytes(ByteBuffer data) = 0;
  virtual void error(std::string text) = 0;
};

// Move-only answer channel: the first answer wins, later ones are ignored. A reply dropped
// unanswered answers the shell's "no answer" error so the page's promise never hangs.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::shared_ptr<ReplySink> sink);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void json(std::string compact_json);
  // Invalid UTF-8 in a text is replaced, never thrown across the command boundary.
  void value(const nlohmann::json& v) { json(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); }
  void null() { json("null"); }
  void bytes(ByteBuffer data);
  void error(std::string text);
  // Answers a body's result: its value as JSON, or its error text.
  template <class T>
  void result(const Result<T>& r) {
    if (r.ok()) value(nlohmann::json(r.value())); else error(r.error());
  }
  bool answered() const { return !sink_; }

 private:
  std::shared_ptr<ReplySink> sink_;
};

struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // the argument record
  std::string window;                              // label of the calling window
  // Raw bytes the page sent beside the arguments (an upload's body), taken as they came.
  ByteBuffer body;
  bool has_body = false;
  Reply reply;
};

// Returns true when it took the call (and will answer it), false to decline the name; the shell
// then answers with its not-found text. The handler may move the call into a task.
using CommandHandler = std::function<bool(CommandCall& call, App& app)>;

// The shell's own refusal texts, shared by the channel and the argument readers.
std::string command_not_found_text(std::string_view name);
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason);

// Argument reading with the shell's texts. "or null" is std::optional<T> (absent or null -> nullopt);
// nlohmann::json accepts any value but requires the key. Unsigned types refuse negatives,
// fractions and values out of range.
template <class T>
Result<T> arg(const CommandCall& call, std::string_view key);

template <> Result<std::string> arg<std::string>(const CommandCall&, std::string_view);
template <> Result<bool> arg<bool>(const CommandCall&, std::string_view);
template <> Result<std::uint32_t> arg<std::uint32_t>(const CommandCall&, std::string_view);
template <> Result<std::uint64_t> arg<std::uint64_t>(const CommandCall&, std::string_view);
template <> Result<nlohmann::json> arg<nlohmann::json>(const CommandCall&, std::string_view);
template <> Result<std::optional<bool>> arg<std::optional<bool>>(const CommandCall&, std::string_view);
template <> Result<std::optional<std::string>> arg<std::optional<std::string>>(const CommandCall&, std::string_view);
template <> Result<std::optional<std::uint32_t>> arg<std::optional<std::uint32_t>>(const CommandCall&, std::string_view);
template <> Result<std::vector<std::string>> arg<std::vector<std::string>>(const CommandCall&, std::string_view);
template <> Result<std::vector<std::uint32_t>> arg<std::vector<std::uint32_t>>(const CommandCall&, std::string_view);

// For record arguments (StoredAccount, AdresseSortante...): the raw value under the key, or the
// shell's missing-key text; the body converts it and reports with invalid_argument_text.
Result<const nlohmann::json*> arg_value(const CommandCall& call, std::string_view key);

}  // namespace shell
