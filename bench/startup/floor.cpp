// The floor for this stack: the least a GTK 3 + WebKitGTK 4.1 program does to show the same
// page from a custom scheme. It serves the embedded page, answers the page's "ready" call by
// showing its hidden window, and does nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "norvel/context.hpp"
#include "shell/assets.hpp"

namespace {

// Serves the embedded front end over the "norvel" scheme and injects a script that gives the page
// a channel whose only answered command, `ready_to_show`, posts a "ready" message. That message
// shows the hidden window. Data and cache folders go under argv[1], or under /tmp/norvel-floor
// when no argument is given. Closing the window ends the main loop. The asset table is a global
// because the scheme callback is registered with no user data.
shell::AssetTable g_assets;

// The page asks for the shell's channel and calls ready_to_show once it has rendered.
constexpr const char* kReadyScript =
    "Object.defineProperty(window,'__NORVEL_SHELL__',{value:true});"
    "window.addEventListener('norvel-shell:channel',e=>new e.detail({invoke:async c=>{"
    "if(c==='ready_to_show')window.webkit.messageHandlers.ready.postMessage(c);return null;}}));";

// Answers each request at once, mapping a missing path to "/". The status, content type and body
// all come from `serve_asset`.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  shell::ServedAsset a = shell::serve_asset(g_assets, path ? path : "/");
  // `g_bytes_new` copies the body, so the response does not depend on `a` after this function
  // returns.
  GBytes* bytes = g_bytes_new(a.body.data(), a.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(a.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(a.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, a.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  // Each local reference is released once the response has been handed over.
  g_bytes_unref(bytes);
}

// The window arrives as the user data given at connection; the message's content is not read.
void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  g_assets = norvel::embedded_assets();
  const char* data = argc > 1 ? argv[1] : "/tmp/norvel-floor";
  const std::string base(data);
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (base + "/data").c_str(), "base-cache-directory",
      (base + "/cache").c_str(), nullptr));
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(ctx, "norvel", serve, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  // The page's origin is a custom scheme; marking it secure and CORS-enabled lets WebKit treat it
  // as such.
  webkit_security_manager_register_uri_scheme_as_secure(sec, "norvel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "norvel");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kReadyScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  g_signal_connect(ucm, "script-message-received::ready", G_CALLBACK(on_ready), window);
  webkit_user_content_manager_register_script_message_handler(ucm, "ready");
  // The view gets this context and this content manager, so the scheme handler and the injected
  // script apply to its page.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "norvel://localhost/index.html");
  // The window stays hidden until `on_ready` runs after the page's `ready_to_show` call.
  gtk_main();
  return EXIT_SUCCESS;
}
