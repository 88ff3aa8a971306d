// File choosers (GtkFileChooserNative) and message dialogs (GtkMessageDialog), answered on the UI
// thread through the caller's callback.
#include <algorithm>
#include <cctype>

#include "internal.hpp"

namespace shell::gtk {

namespace {

// "*.[pP][dD][fF]": GTK's patterns are case-sensitive, extensions here are not.
std::string any_case_pattern(std::string_view ext) {
  // Extensions are expected without a leading dot, since "*." is prepended; for example "tar.gz"
  // becomes "*.[tT][aA][rR].[gG][zZ]".
  std::string p = "*.";
  for (unsigned char c : ext) {
    // Casting to unsigned char keeps std::isalpha and the case functions defined for bytes above
    // 127.
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A glob metacharacter is wrapped in brackets so that it matches only itself; for example
      // "a?" becomes "*.[aA][?]".
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

// With no window under that label, the dialog opens without a parent.
GtkWindow* parent_of(GtkApp& app, const std::string& label) {
  GtkShellWindow* w = app.gtk_window(label);
  return w ? w->gtk_window() : nullptr;
}

// Heap state for one open chooser: the GRef holds the chooser's only reference, so it lives until
// the response arrives.
struct FilePending {
  GRef<GtkFileChooserNative> chooser;
  std::function<void(std::optional<std::vector<std::string>>)> done;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the FilePending that show_file_dialog leaked to the signal; it is freed on return,
  // and the chooser's reference with it.
  std::unique_ptr<FilePending> pending(static_cast<FilePending*>(data));
  // Disconnecting first means a later response cannot reach the freed FilePending.
  g_signal_handlers_disconnect_by_data(dialog, data);
  // Cancel, close and any response other than accept report no selection.
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->done(std::nullopt);
    return;
  }
  std::vector<std::string> paths;
  // The list and each filename are newly allocated, so every string is copied and then g_free'd.
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* l = files; l; l = l->next) {
    paths.emplace_back(static_cast<const char*>(l->data));
    g_free(l->data);
  }
  g_slist_free(files);
  pending->done(std::move(paths));
}

void show_file_dialog(GtkApp& app, const FileDialogOptions& o, GtkFileChooserAction action,
                      std::function<void(std::optional<std::vector<std::string>>)> done) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Enregistrer" : "_Ouvrir";
  auto chooser = GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      o.title.empty() ? nullptr : o.title.c_str(), parent_of(app, o.parent), action, accept, "_Annuler"));
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser.get());
  // Multiple selection applies only to open and folder pickers.
  gtk_file_chooser_set_select_multiple(fc, o.multiple && action != GTK_FILE_CHOOSER_ACTION_SAVE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const FileFilter& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
  }
  // A directory becomes the starting folder; a file path is used only when saving and is ignored
  // when opening.
  if (!o.default_path.empty()) {
    if (g_file_test(o.default_path.c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(fc, o.default_path.c_str());
    else if (action == GTK_FILE_CHOOSER_ACTION_SAVE)
      gtk_file_chooser_set_filename(fc, o.default_path.c_str());
  }
  // Applied after set_filename, so the given name replaces the file part of default_path.
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE && !o.default_name.empty())
    gtk_file_chooser_set_current_name(fc, o.default_name.c_str());
  auto* pending = new FilePending{std::move(chooser), std::move(done)};
  g_signal_connect(pending->chooser.get(), "response", G_CALLBACK(on_file_response), pending);
  // Returns at once; the answer comes later through on_file_response.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->chooser.get()));
}

// Keeps the button set so that a closed dialog can be mapped to an answer.
struct MessagePending {
  MessageButtons buttons;
  std::function<void(MessageAnswer)> done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  // Takes ownership of the state from message(); it is freed when this returns.
  std::unique_ptr<MessagePending> pending(static_cast<MessagePending*>(data));
  g_signal_handlers_disconnect_by_data(dialog, data);
  // The dialog is destroyed before the callback runs, so done never sees it.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  MessageAnswer a = MessageAnswer::Cancel;
  switch (response) {
    case GTK_RESPONSE_OK: a = MessageAnswer::Ok; break;
    case GTK_RESPONSE_YES: a = MessageAnswer::Yes; break;
    case GTK_RESPONSE_NO: a = MessageAnswer::No; break;
    // For example, GTK_RESPONSE_DELETE_EVENT gives Ok for Ok, No for YesNo, and Cancel for
    // OkCancel or YesNoCancel.
    default:
      // Closing an "OK" box is its only answer; elsewhere it is a refusal.
      a = pending->buttons == MessageButtons::Ok ? MessageAnswer::Ok
          : pending->buttons == MessageButtons::YesNo ? MessageAnswer::No
                                                      : MessageAnswer::Cancel;
  }
  pending->done(a);
}

// The result points into label, so label must outlive its use.
const char* label_or(const std::string& label, const char* fallback) { return label.empty() ? fallback : label.c_str(); }

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkApp& app) : app_(app) {}

  void open(FileDialogOptions o, std::function<void(Result<PickedPaths>)> done) override {
    // The chooser's optional is handed on as is: nullopt on cancel, otherwise the chosen paths.
    show_file_dialog(app_, o, o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                     [done = std::move(done)](std::optional<std::vector<std::string>> paths) { done(std::move(paths)); });
  }

  void save(FileDialogOptions o, std::function<void(Result<PickedPath>)> done) override {
    show_file_dialog(app_, o, GTK_FILE_CHOOSER_ACTION_SAVE,
                     [done = std::move(done)](std::optional<std::vector<std::string>> paths) {
                       // Cancel and an empty selection both give an empty PickedPath.
                       if (!paths || paths->empty()) done(PickedPath{});
                       else done(PickedPath{std::move(paths->front())});
                     });
  }

  void message(MessageDialogOptions o, std::function<void(MessageAnswer)> done) override {
    // Any level other than Error or Warning shows as information.
    const GtkMessageType type = o.level == MessageLevel::Error     ? GTK_MESSAGE_ERROR
                                : o.level == MessageLevel::Warning ? GTK_MESSAGE_WARNING
                                                                   : GTK_MESSAGE_INFO;
    // With GTK_BUTTONS_NONE, the switch below adds all the buttons; "%s" keeps the message text
    // from being read as a format.
    GtkWidget* d = gtk_message_dialog_new(parent_of(app_, o.parent), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                          GTK_BUTTONS_NONE, "%s", o.message.c_str());
    if (!o.title.empty()) gtk_window_set_title(GTK_WINDOW(d), o.title.c_str());
    GtkDialog* dlg = GTK_DIALOG(d);
    // In each set, the affirmative button is added last.
    switch (o.buttons) {
      case MessageButtons::Ok: gtk_dialog_add_button(dlg, label_or(o.ok_label, "OK"), GTK_RESPONSE_OK); break;
      case MessageButtons::OkCancel:
        gtk_dialog_add_button(dlg, label_or(o.cancel_label, "Annuler"), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(dlg, label_or(o.ok_label, "OK"), GTK_RESPONSE_OK);
        break;
      case MessageButtons::YesNo:
        gtk_dialog_add_button(dlg, label_or(o.no_label, "Non"), GTK_RESPONSE_NO);
        gtk_dialog_add_button(dlg, label_or(o.yes_label, "Oui"), GTK_RESPONSE_YES);
        break;
      case MessageButtons::YesNoCancel:
        gtk_dialog_add_button(dlg, label_or(o.cancel_label, "Annuler"), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(dlg, label_or(o.no_label, "Non"), GTK_RESPONSE_NO);
        gtk_dialog_add_button(dlg, label_or(o.yes_label, "Oui"), GTK_RESPONSE_YES);
        break;
    }
    // Freed by on_message_response.
    auto* pending = new MessagePending{o.buttons, std::move(done)};
    g_signal_connect(d, "response", G_CALLBACK(on_message_response), pending);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    gtk_widget_show(d);
  }

 private:
  GtkApp& app_;
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs(GtkApp& app) { return std::make_unique<GtkDialogs>(app); }

}  // namespace shell::gtk
