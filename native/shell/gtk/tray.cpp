// The tray icon as our own StatusNotifierItem with its com.canonical.dbusmenu menu, over GDBus.
// It registers with the session's StatusNotifierWatcher, now or whenever one appears.
#include <unistd.h>

#include <atomic>

#include "internal.hpp"

namespace shell::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";

constexpr const char* kIntrospection = R"XML(<node>
<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow"><arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/></method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
</interface>
</node>)XML";

std::atomic<int> tray_counter{0};

// dbusmenu reads "_" as a mnemonic mark.
std::string menu_label(std::string_view s) {
  // Each underscore is doubled so that it shows as a literal character: "Save_As" becomes
  // "Save__As".
  std::string out;
  for (char c : s) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

GVariant* pixmaps(const Image& icon) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  // The image is sent only when its byte count is exactly width × height × 4; for example, 16 × 16
  // needs 1024 bytes. Otherwise the array stays empty, which is also how an empty Image{} yields
  // the empty overlay, attention and tooltip pixmaps.
  if (icon.width > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    // The protocol wants ARGB32 in network byte order.
    std::vector<std::uint8_t> argb(icon.rgba.size());
    // Each pixel is rotated so that alpha comes first. The RGBA bytes 10,20,30,255 become
    // 255,10,20,30, which is ARGB when read as one big-endian 32-bit word.
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
      argb[i] = icon.rgba[i + 3];
      argb[i + 1] = icon.rgba[i];
      argb[i + 2] = icon.rgba[i + 1];
      argb[i + 3] = icon.rgba[i + 2];
    }
    // g_variant_new_fixed_array copies the elements, so the local argb vector may end with this
    // scope.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height), bytes);
  }
  // The result is a floating reference. It is consumed by the enclosing g_variant_new or handed
  // straight to GDBus as a property value.
  return g_variant_builder_end(&b);
}

}  // namespace

// A tray item published as two D-Bus objects on the session bus. Each property is read from
// config_ when a host asks for it, so every setter only stores its value and emits the matching
// change signal.
class GtkTray final : public Tray {
 public:
  // The Tray base gets config.id; the Id property falls back to it when the app identifier is
  // empty.
  GtkTray(GtkApp& app, TrayConfig config) : Tray(config.id), app_(app), config_(std::move(config)) {}

  // Teardown runs in the reverse order of start. Both registrations hold this as their user data,
  // so they must end before the object does. Each id is zero when its step never ran, so a
  // half-started tray unwinds only what it made.
  ~GtkTray() override {
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (own_id_) g_bus_unown_name(own_id_);
    if (bus_) {
      if (item_reg_) g_dbus_connection_unregister_object(bus_.get(), item_reg_);
      if (menu_reg_) g_dbus_connection_unregister_object(bus_.get(), menu_reg_);
    }
    if (node_) g_dbus_node_info_unref(node_);
  }

  // Order matters: connect, parse the description, register the item and menu objects, then ask
  // for a bus name. Registering with a watcher waits for on_name_acquired, so the watcher can
  // always resolve the name it is given. An early failure returns Err and leaves cleanup to the
  // destructor.
  Result<void> start() {
    GErrorOwner err;
    bus_ = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
    // GLib's own reason is English and names its helpers; the address says more to a user.
    if (!bus_) {
      const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
      return Err{address && *address ? "le bus de session D-Bus est injoignable à l’adresse « " + std::string(address) + " »"
                                     : std::string("le bus de session D-Bus est injoignable (DBUS_SESSION_BUS_ADDRESS "
                                                   "n’est pas défini : lancez NorvelSuite dans une session de bureau "
                                                   "ou sous dbus-run-session)")};
    }
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, err.out());
    if (!node_) return Err{"description D-Bus de l’icône invalide (" + err.text() + ")"};
    // One static vtable serves both registrations. on_method and on_get_property route on names,
    // and there is no setter because every property is read-only.
    static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
    // interfaces[0] and interfaces[1] follow the order of the two interface blocks in
    // kIntrospection: the item first, the menu second.
    item_reg_ = g_dbus_connection_register_object(bus_.get(), kItemPath, node_->interfaces[0], &vtable, this, nullptr,
                                                  err.out());
    if (!item_reg_) return Err{"l’icône de la zone de notification n’a pas pu être publiée (" + err.text() + ")"};
    menu_reg_ = g_dbus_connection_register_object(bus_.get(), kMenuPath, node_->interfaces[1], &vtable, this, nullptr,
                                                  err.out());
    if (!menu_reg_) return Err{"le menu de l’icône n’a pas pu être publié (" + err.text() + ")"};
    // The pid plus a process-wide counter makes the name unique. For example, the second tray of
    // process 4321 gets the suffix "-4321-2".
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++tray_counter);
    // The name request is asynchronous: on_name_acquired runs later from the main loop. No handler
    // is given for losing the name.
    own_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                                           nullptr, this, nullptr);
    return {};
  }

  std::string tooltip() const override { return config_.tooltip; }

  Result<void> set_tooltip(std::string text) override {
    // Each setter changes config_ before its signal goes out, because hosts answer the signal by
    // reading the property back through on_get_property.
    config_.tooltip = std::move(text);
    signal_item("NewToolTip", nullptr);
    return {};
  }
  Result<void> set_title(std::string text) override {
    config_.title = std::move(text);
    signal_item("NewTitle", nullptr);
    return {};
  }
  Result<void> set_icon(Image icon) override {
    config_.icon = std::move(icon);
    signal_item("NewIcon", nullptr);
    return {};
  }
  Result<void> set_menu(std::vector<MenuEntry> menu) override {
    config_.menu = std::move(menu);
    // A new revision number lets hosts that call GetLayout see that the tree changed.
    // LayoutUpdated with parent 0 marks the whole tree from its root.
    ++revision_;
    // Before start, or after a failed connection, the menu is only stored.
    if (bus_)
      g_dbus_connection_emit_signal(bus_.get(), nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                    g_variant_new("(ui)", revision_, 0), nullptr);
    return {};
  }
  Result<void> set_visible(bool visible) override {
    visible_ = visible;
    // Besides the signal itself, NewStatus carries the new status text as its argument.
    signal_item("NewStatus", g_variant_new("(s)", status()));
    return {};
  }

 private:
  // Visible maps to "Active" and hidden to "Passive". Both the NewStatus signal and the Status
  // property use this mapping.
  const char* status() const { return visible_ ? "Active" : "Passive"; }

  void signal_item(const char* name, GVariant* params) {
    // With a connection, emit_signal takes the floating params. Without one, sinking and then
    // unreffing frees them so they are not left behind.
    if (bus_) g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, "org.kde.StatusNotifierItem", name, params, nullptr);
    else if (params) g_variant_unref(g_variant_ref_sink(params));
  }

  static void on_name_acquired(GDBusConnection* c, const gchar*, gpointer self) {
    auto* t = static_cast<GtkTray*>(self);
    // Watching is set up only once. The watcher callback then fires for the current owner, if any,
    // and again whenever a new owner appears.
    if (!t->watch_id_)
      t->watch_id_ = g_bus_watch_name_on_connection(c, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher,
                                                    nullptr, t, nullptr);
  }

  // A watcher that appears later (a panel restarted) gets the item too.
  static void on_watcher(GDBusConnection* c, const gchar*, const gchar* owner, gpointer self) {
    auto* t = static_cast<GtkTray*>(self);
    // Registration is fire-and-forget: there is no reply callback, the timeout is 2000 ms, and any
    // error is dropped. The next watcher to appear triggers another attempt.
    g_dbus_connection_call(c, owner, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", t->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                           nullptr, nullptr);
  }

  // Index 0 is the root, and index i ≥ 1 maps to config_.menu[i - 1]. Callers pass only indexes
  // checked by valid_id or taken from a loop bound. The root carries only children-display.
  GVariant* item_props(std::size_t index) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (index == 0) {
      g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
      return g_variant_builder_end(&b);
    }
    const MenuEntry& e = config_.menu[index - 1];
    if (e.separator) {
      g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(menu_label(e.label).c_str()));
      g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(e.enabled));
    }
    // Every item is reported as visible, separators included.
    g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&b);
  }

  // The tree is always flat and complete: root 0 with one leaf per entry, numbered 1..n.
  // GetLayout's parentId, recursionDepth and property names are never read.
  GVariant* layout() const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (std::size_t i = 1; i <= config_.menu.size(); ++i) {
      GVariantBuilder none;
      g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
      GVariant* child = g_variant_new("(i@a{sv}@av)", static_cast<gint32>(i), item_props(i), g_variant_builder_end(&none));
      g_variant_builder_add(&children, "v", child);
    }
    return g_variant_new("(i@a{sv}@av)", 0, item_props(0), g_variant_builder_end(&children));
  }

  // Accepts 0 through menu.size() inclusive. With 3 entries, ids 0–3 pass and 4 or -1 fail. The
  // root passes here but is refused again in menu_event.
  bool valid_id(gint32 id) const { return id >= 0 && static_cast<std::size_t>(id) <= config_.menu.size(); }

  void menu_event(gint32 id, const char* event_id) {
    // Only a "clicked" event on a real entry goes further. Hover, opened and closed events, and
    // clicks on the root, are dropped.
    if (id <= 0 || !valid_id(id) || std::string_view(event_id) != "clicked") return;
    const MenuEntry& e = config_.menu[static_cast<std::size_t>(id) - 1];
    if (e.separator || !e.enabled || !config_.on_menu_event) return;
    // Later: the handler may rebuild the menu or end the program.
    std::string item = e.id;
    app_.dispatch([this, item] { config_.on_menu_event(app_, item); });
  }

  void icon_event(TrayIconEventKind kind, MouseButton button, gint32 x, gint32 y) {
    // Without a handler the host's click is acknowledged and nothing more happens.
    if (!config_.on_icon_event) return;
    TrayIconEvent e{kind, button, {x, y}};
    app_.dispatch([this, e] { config_.on_icon_event(app_, e); });
  }

  // One dispatcher serves both interfaces and routes on the method name alone. The two interfaces
  // share no method names, so the interface is never checked.
  static void on_method(GDBusConnection* conn, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
    auto* t = static_cast<GtkTray*>(self);
    const std::string_view m = method;
    // The reply goes out before the event is queued. Activate becomes Activate with the left
    // button, SecondaryActivate becomes Click with the middle button, and ContextMenu becomes
    // Click with the right button. x and y are passed on as the host gave them.
    if (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu") {
      gint32 x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      g_dbus_method_invocation_return_value(inv, nullptr);
      if (m == "Activate") t->icon_event(TrayIconEventKind::Activate, MouseButton::Left, x, y);
      else if (m == "SecondaryActivate") t->icon_event(TrayIconEventKind::Click, MouseButton::Middle, x, y);
      else t->icon_event(TrayIconEventKind::Click, MouseButton::Right, x, y);
    } else if (m == "Scroll") {
      // Scroll is acknowledged and otherwise ignored.
      g_dbus_method_invocation_return_value(inv, nullptr);
    } else if (m == "GetLayout") {
      g_dbus_method_invocation_return_value(inv, g_variant_new("(u@(ia{sv}av))", t->revision_, t->layout()));
    } else if (m == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      GVariantIter* names = nullptr;
      // The requested property names are read but never used: each item always comes back with its
      // full property set.
      g_variant_get(params, "(aias)", &ids, &names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      bool any = false;
      while (g_variant_iter_next(ids, "i", &id)) {
        any = true;
        // Unknown ids are dropped without an error. With 3 entries, asking for [2, 7] returns only
        // item 2.
        if (t->valid_id(id)) g_variant_builder_add(&out, "(i@a{sv})", id, t->item_props(static_cast<std::size_t>(id)));
      }
      // An empty list asks for every item.
      if (!any)
        for (std::size_t i = 0; i <= t->config_.menu.size(); ++i)
          g_variant_builder_add(&out, "(i@a{sv})", static_cast<gint32>(i), t->item_props(i));
      g_variant_iter_free(ids);
      g_variant_iter_free(names);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      // The item's properties are built whole, and the one requested is looked up in them. The
      // lookup returns its own reference, so the floating dictionary is sunk and released right
      // away.
      GVariant* props = t->valid_id(id) ? t->item_props(static_cast<std::size_t>(id)) : nullptr;
      GVariant* v = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
      if (props) g_variant_unref(g_variant_ref_sink(props));
      // Either an unknown id or a name the item lacks ends here. For example, "label" on id 0
      // fails, because the root carries only children-display.
      if (!v) {
        g_dbus_method_invocation_return_dbus_error(inv, "com.canonical.dbusmenu.Error", "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v));
      g_variant_unref(v);
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event_id = nullptr;
      GVariant* data = nullptr;
      guint32 ts = 0;
      g_variant_get(params, "(i&svu)", &id, &event_id, &data, &ts);
      // The event name is copied, and the unused data variant is released. The timestamp is read
      // but not used.
      std::string ev = event_id ? event_id : "";
      if (data) g_variant_unref(data);
      g_dbus_method_invocation_return_value(inv, nullptr);
      // A menu item may end the process ("Quitter"): the reply must have left before it does.
      g_dbus_connection_flush_sync(conn, nullptr, nullptr);
      // menu_event only queues the handler on the app's loop, so the handler runs after this reply
      // has been flushed.
      t->menu_event(id, ev.c_str());
    } else if (m == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      std::vector<std::pair<gint32, std::string>> todo;
      gint32 id = 0;
      const gchar* event_id = nullptr;
      GVariant* data = nullptr;
      guint32 ts = 0;
      // Out-of-range ids are returned to the host in idErrors. Valid ones are kept and handled
      // only after the reply has left and been flushed, in the order the host sent them.
      while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, &data, &ts)) {
        if (!t->valid_id(id)) g_variant_builder_add(&errors, "i", id);
        else todo.emplace_back(id, event_id ? event_id : "");
        if (data) g_variant_unref(data);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      g_dbus_connection_flush_sync(conn, nullptr, nullptr);
      for (auto& [eid, name] : todo) t->menu_event(eid, name.c_str());
    } else if (m == "AboutToShow") {
      // The menu is never rebuilt on demand, so needUpdate is always false.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      // Whatever ids are asked, the reply says no item needs an update and no id is in error.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                               g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
  }

  // The menu interface's four properties are constants: version 3, left-to-right, normal, and no
  // icon theme path. Any other name there, or an unknown item property, yields nullptr.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* iface,
                                   const gchar* property, GError**, gpointer self) {
    auto* t = static_cast<GtkTray*>(self);
    const std::string_view p = property;
    if (std::string_view(iface) == "com.canonical.dbusmenu") {
      if (p == "Version") return g_variant_new_uint32(3);
      if (p == "TextDirection") return g_variant_new_string("ltr");
      if (p == "Status") return g_variant_new_string("normal");
      if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
      return nullptr;
    }
    // Item properties come live from config_ and the app context, so they always reflect the most
    // recent setter call.
    const AppContext& ctx = t->app_.context();
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    // Id uses the app identifier, or the tray's own id when that is empty. Title uses the
    // configured title, or the product name when the title is empty.
    if (p == "Id") return g_variant_new_string((ctx.identifier.empty() ? t->id() : ctx.identifier).c_str());
    if (p == "Title")
      return g_variant_new_string((t->config_.title.empty() ? ctx.product_name : t->config_.title).c_str());
    if (p == "Status") return g_variant_new_string(t->status());
    if (p == "WindowId") return g_variant_new_int32(0);
    // Every icon name is empty, so the icon is only ever given as pixmaps.
    if (p == "IconName" || p == "IconThemePath" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName")
      return g_variant_new_string("");
    if (p == "IconPixmap") return pixmaps(t->config_.icon);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmaps(Image{});
    // The tooltip structure is: icon name empty, no pixmap, the tooltip text as its title, and an
    // empty description.
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps(Image{}), t->config_.tooltip.c_str(), "");
    // This tells the host whether a primary click should open the menu instead of sending
    // Activate.
    if (p == "ItemIsMenu") return g_variant_new_boolean(t->config_.menu_on_left_click);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  GtkApp& app_;
  TrayConfig config_;
  // The tray starts visible, so Status is "Active" until set_visible(false).
  bool visible_ = true;
  // Starts at 1 and is increased by each set_menu; GetLayout returns it alongside the tree.
  guint32 revision_ = 1;
  GRef<GDBusConnection> bus_;
  // Owned parse of kIntrospection. The registrations point into it, so it is freed last in the
  // destructor.
  GDBusNodeInfo* node_ = nullptr;
  // Each id is zero until its step in start, or its later callback, has succeeded; the destructor
  // releases only the non-zero ones.
  guint item_reg_ = 0, menu_reg_ = 0, own_id_ = 0, watch_id_ = 0;
  std::string bus_name_;
};

Result<std::unique_ptr<Tray>> create_sni_tray(GtkApp& app, TrayConfig config) {
  // If start fails, the unique_ptr destroys the half-started tray and its destructor undoes
  // whatever steps had succeeded.
  auto tray = std::make_unique<GtkTray>(app, std::move(config));
  SHELL_TRY_VOID(tray->start());
  return std::unique_ptr<Tray>(std::move(tray));
}

// A separate probe on its own session connection. It asks the bus daemon whether the watcher name
// has an owner, with a 1000 ms timeout. No bus, a failed call or a timeout all give false.
bool status_notifier_watcher_present() {
  GErrorOwner err;
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcherName),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!r) return false;
  gboolean has = FALSE;
  g_variant_get(r, "(b)", &has);
  g_variant_unref(r);
  return has;
}

}  // namespace shell::gtk
