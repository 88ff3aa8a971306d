// "plugin:dialog|message" and "|save" through the backend's native dialogs, on the UI thread;
// the answer comes when the user closes the dialog.
#include "support.hpp"

namespace shell::facilities {

namespace {

// A missing kind means Info. Matching is exact and case-sensitive, so "Info" is refused.
Result<MessageLevel> level_of(const FacilityCall& call, const std::optional<std::string>& kind) {
  if (!kind || *kind == "info") return MessageLevel::Info;
  if (*kind == "warning") return MessageLevel::Warning;
  if (*kind == "error") return MessageLevel::Error;
  return Err{invalid_argument_text(call.name, "kind", "« info », « warning » ou « error » attendu")};
}

// A missing value means Ok. The names must match exactly, case included.
Result<MessageButtons> buttons_of(const FacilityCall& call, const std::optional<std::string>& b) {
  if (!b || *b == "Ok") return MessageButtons::Ok;
  if (*b == "OkCancel") return MessageButtons::OkCancel;
  if (*b == "YesNo") return MessageButtons::YesNo;
  if (*b == "YesNoCancel") return MessageButtons::YesNoCancel;
  return Err{invalid_argument_text(call.name, "buttons", "« Ok », « OkCancel », « YesNo » ou « YesNoCancel » attendu")};
}

std::string_view answer_name(MessageAnswer a) {
  switch (a) {
    case MessageAnswer::Ok: return "Ok";
    case MessageAnswer::Cancel: return "Cancel";
    case MessageAnswer::Yes: return "Yes";
    case MessageAnswer::No: return "No";
  }
  // Reached only for a value outside the four enumerators, which is answered as a cancel.
  return "Cancel";
}

// An absent or null "filters" means no filter. One malformed filter or extension rejects the whole
// list. Extensions are copied exactly as given.
Result<std::vector<FileFilter>> filters_of(const FacilityCall& call, const Json& options) {
  std::vector<FileFilter> out;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return out;
  auto bad = [&] { return Err{invalid_argument_text(call.name, "filters", "une liste de filtres {name, extensions} attendue")}; };
  if (!it->is_array()) return bad();
  for (const auto& f : *it) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array())
      return bad();
    FileFilter filter{f["name"].get<std::string>(), {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) return bad();
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

class DialogFacility final : public TableFacility {
 public:
  DialogFacility() : TableFacility("dialog") {
    on("message", [](FacilityCall& call, App& app) {
      MessageDialogOptions o;
      // Every argument is read and checked before the dialog opens, so a bad argument answers with
      // an error and shows nothing.
      SHELL_TRY_REPLY(std::string message, arg<std::string>(call, "message"));
      SHELL_TRY_REPLY(auto title, opt_string(call, call.args, "title"));
      SHELL_TRY_REPLY(auto kind, opt_string(call, call.args, "kind"));
      SHELL_TRY_REPLY(auto buttons, opt_string(call, call.args, "buttons"));
      SHELL_TRY_REPLY(auto ok_label, opt_string(call, call.args, "okLabel"));
      SHELL_TRY_REPLY(auto cancel_label, opt_string(call, call.args, "cancelLabel"));
      SHELL_TRY_REPLY(o.level, level_of(call, kind));
      SHELL_TRY_REPLY(o.buttons, buttons_of(call, buttons));
      o.message = std::move(message);
      // Without a title, the dialog is titled with the product name. Empty button labels are
      // passed through as empty strings.
      o.title = title.value_or(app.context().product_name);
      o.ok_label = ok_label.value_or("");
      o.cancel_label = cancel_label.value_or("");
      o.parent = call.window;
      // The reply is moved into a shared_ptr so the callback stays copyable. It is answered only
      // when the user closes the dialog.
      app.dialogs().message(std::move(o), [reply = std::make_shared<Reply>(std::move(call.reply))](MessageAnswer a) {
        reply->value(Json(answer_name(a)));
      });
    });
    on("save", [](FacilityCall& call, App& app) {
      // The options sit under "options". When they are missing, an empty object is used, so every
      // field is optional.
      const Json options = call.args.is_object() && call.args.contains("options") ? call.args["options"] : Json::object();
      FileDialogOptions o;
      SHELL_TRY_REPLY(auto title, opt_string(call, options, "title"));
      SHELL_TRY_REPLY(auto default_path, opt_string(call, options, "defaultPath"));
      SHELL_TRY_REPLY(o.filters, filters_of(call, options));
      o.title = title.value_or("");
      if (default_path) {
        // A bare name is the proposed file name; a path also chooses the folder to start in.
        if (default_path->find('/') == std::string::npos) o.default_name = *default_path;
        else o.default_path = *default_path;
      }
      o.parent = call.window;
      // A failure to open is sent as an error with its cause. An empty PickedPath (the user
      // cancelled) answers null, and otherwise the chosen path is answered.
      app.dialogs().save(std::move(o), [reply = std::make_shared<Reply>(std::move(call.reply))](Result<PickedPath> r) {
        if (!r) return reply->error("La fenêtre d’enregistrement n’a pas pu s’ouvrir : " + r.error());
        reply->value(*r ? Json(**r) : Json(nullptr));
      });
    });
  }
};

}  // namespace

std::unique_ptr<Facility> dialog_facility() { return std::make_unique<DialogFacility>(); }

}  // namespace shell::facilities
