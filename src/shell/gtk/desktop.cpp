/*
 * Connects the program to the GTK desktop: tray icon, opening addresses, showing files in the file
 * manager, dialogs, notifications and the clipboard. create_tray builds the icon and then starts
 * watching the session bus, and the answers from there keep tray_host_ current. The open and save
 * dialogs share chooser_, which allows one of them at a time and is cleared by the first response.
 * Dialogs and clipboard reads return at once and deliver their result later from a GTK callback,
 * so the state they need is kept on the heap until then.
 */
#include "desktop.hpp"

#include <filesystem>
#include <memory>

#include "log/log.hpp"
#include "platform/shared_library.hpp"
#include "shell/config.hpp"
#include "shell/lifecycle.hpp"
#include "shell/mail_link.hpp"

namespace quorvane::shell {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::shell"); }

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The indicator library and the menu libraries under it are opened with
// the tray, once the window is up, instead of at exec.
struct Indicator {
  // The types come from the library's header through decltype, which names the functions without
  // linking to them.
  decltype(&app_indicator_new) create = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
};

Result<Indicator> open_indicator() {
  auto library = platform::SharedLibrary::open("libayatana-appindicator3.so.1");
  if (!library) return tl::unexpected(library.error());
  Indicator i;
  // All three lookups run before the loop tests them, and the first failure in this order is
  // returned. A caller therefore gets either a full set of pointers or an error.
  for (auto r : {library->bind("app_indicator_new", i.create),
                 library->bind("app_indicator_set_menu", i.set_menu),
                 library->bind("app_indicator_set_status", i.set_status)})
    if (!r) return tl::unexpected(r.error());
  return i;
}

// What a response handler needs after the opening call has returned. It hangs on the dialog object
// as data and is deleted together with it, so a handler must not use it after giving up the
// dialog.
struct DialogCall {
  bridge::Reply reply;
  bool multiple = false;
};

}  // namespace

// ---- tray -----------------------------------------------------------

void Desktop::create_tray(std::function<void(std::string_view id)> on_menu) {
  // Stored before anything else because the menu items look it up at the moment of the click.
  on_menu_ = std::move(on_menu);
  const auto indicator = open_indicator();
  if (!indicator) {
    // As without a tray host: no icon, and closing the window quits.
    logger().warn("[tray] no tray: {}", indicator.error().text);
    return;
  }
  // The indicator takes an icon by name or path, not as pixels, so the built-in icon is first
  // written out as a PNG. A directory that cannot be made is only logged, and the tray is still
  // set up.
  const auto icon_dir = folders_.app_cache();
  if (auto r = make_private_dir(icon_dir); !r) logger().warn("[tray] {}", r.error().text);
  const auto icon_path = icon_dir / "tray-icon.png";
  const auto& icon = default_window_icon();
  // The pixels are 8-bit RGBA, so a row takes four bytes per pixel: an icon 32 pixels wide would
  // need 128. The pixbuf borrows the data without copying it, and the null destroy function leaves
  // ownership with the icon.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                               kIconSize, kIconSize * 4, nullptr, nullptr);
  gdk_pixbuf_save(pixbuf, icon_path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);

  GtkWidget* menu = gtk_menu_new();
  for (auto [id, label] : {std::pair{kMenuShow, kMenuShowLabel}, {kMenuQuit, kMenuQuitLabel}}) {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(label).c_str());
    // The item gets its own copy of the id, freed with the item, because the temporary string is
    // gone after this statement.
    g_object_set_data_full(G_OBJECT(item), "quorvane-id", g_strdup(std::string(id).c_str()),
                           g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer self) {
                       const char* item_id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(it), "quorvane-id"));
                       static_cast<Desktop*>(self)->on_menu_(item_id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // Menu items start hidden, so they have to be shown before the indicator gets the menu.
  gtk_widget_show_all(menu);
  tray_ = indicator->create(std::string(kIdentifier).c_str(), icon_path.c_str(),
                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  indicator->set_menu(tray_, GTK_MENU(menu));
  // A new indicator is passive, which means hidden, until its status is set.
  indicator->set_status(tray_, APP_INDICATOR_STATUS_ACTIVE);
  // The indicator protocol delivers no click on the icon itself, only the
  // menu; on_tray_icon_event stays for hosts that report clicks.
  watch_tray_host();
}

// The icon shows only where a StatusNotifierItem host (a panel) has
// registered with the watcher; without one, closing the window must quit.
void Desktop::watch_tray_host() {
  // Without an application or its bus connection nothing is watched, and tray_host_ keeps the
  // value it had.
  bus_ = app_ != nullptr ? g_application_get_dbus_connection(G_APPLICATION(app_)) : nullptr;
  if (bus_ == nullptr) return;
  // The watcher's name appearing leads to a question about hosts, since a running watcher may
  // still have none. The name vanishing settles it at once as no host. The callbacks get a bare
  // `this`, so the Desktop has to outlive the watch.
  g_bus_watch_name_on_connection(
      bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<Desktop*>(self)->ask_tray_host();
      },
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<Desktop*>(self)->tray_host_ = false;
      },
      this, nullptr);
  // Hosts come and go (a panel restarts): ask again on each change.
  g_dbus_connection_signal_subscribe(
      bus_, kWatcherName, nullptr, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         gpointer self) { static_cast<Desktop*>(self)->ask_tray_host(); },
      this, nullptr);
}

// Reads the watcher's property without blocking; tray_host_ changes only when the reply arrives,
// or when the call fails, at the latest after the 5000 ms timeout.
void Desktop::ask_tray_host() {
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GVariant* answer =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // A failed call, or a value that is not a boolean, counts as no host. The type is tested
        // first because g_variant_get_boolean may only be used on a boolean.
        bool registered = false;
        if (answer != nullptr) {
          GVariant* value = nullptr;
          g_variant_get(answer, "(v)", &value);
          registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                       g_variant_get_boolean(value) != FALSE;
          g_variant_unref(value);
          g_variant_unref(answer);
        }
        auto* desktop = static_cast<Desktop*>(self);
        // Logs changes only: two replies of true in a row give one line. The comparison has to
        // come before the assignment below.
        if (registered != desktop->tray_host_)
          logger().info("[tray] {}", registered ? "a tray host shows the icon"
                                                : "no tray host: closing the window quits");
        desktop->tray_host_ = registered;
      },
      this);
}

// ---- desktop plugins -------------------------------------------------

// Every address the program hands the desktop passes here, whether the
// interface asked or a page's link was followed, so a mail link loses its
// attachments on every road.
Result<void> Desktop::open_uri(const std::string& uri) {
  const std::string address = mail_link_to_open(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    // The text is copied out of the error before the error is freed.
    std::string text = error != nullptr ? error->message : "cannot open";
    if (error != nullptr) g_error_free(error);
    return fail(text);
  }
  return {};
}

// Asks the file manager service to show the items, and falls back to opening a folder if the call
// fails. The call is synchronous, so the caller can wait up to 5000 ms.
Result<void> Desktop::reveal(const std::vector<std::string>& paths) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& p : paths) {
    // The conversion gives null for a path that is not absolute, and such a path is left out of
    // the request.
    char* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (u != nullptr) {
      g_variant_builder_add(&uris, "s", u);
      g_free(u);
    }
  }
  GError* error = nullptr;
  // The format reads as an array of strings, filled from the builder, and then one string, the
  // startup id, left empty here.
  GVariant* r = g_dbus_connection_call_sync(
      g_application_get_dbus_connection(G_APPLICATION(app_)), "org.freedesktop.FileManager1",
      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (r != nullptr) {
    g_variant_unref(r);
    return {};
  }
  g_error_free(error);
  // No file manager service: open the folder of the first item.
  if (paths.empty()) return {};
  // Only the first path counts here: for /a/1.txt and /b/2.txt the folder opened is /a. A bare
  // name such as 1.txt has an empty parent, which cannot become a URI and ends in the error below.
  const auto folder = std::filesystem::path(paths.front()).parent_path();
  char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (uri == nullptr) return fail("not an absolute path: " + folder.string());
  auto opened = open_uri(uri);
  g_free(uri);
  return opened;
}

// Keeps two cases apart: no value means no chooser is open, while an empty string means one is
// open but has no current folder.
std::optional<std::string> Desktop::chooser_folder() const {
  if (chooser_ == nullptr) return std::nullopt;
  gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser_));
  if (folder == nullptr) return std::string();
  std::string out = folder;
  g_free(folder);
  return out;
}

// The chooser's first answer only: a dialog that answers again is not the
// open one any more (and was already let go).
bool Desktop::release_chooser(GtkNativeDialog* dialog) {
  // Compares the dialog as well as testing for null, so a late response from an old dialog cannot
  // clear a newer one. The handlers return on false without replying or dropping a reference a
  // second time.
  if (chooser_ == nullptr || GTK_NATIVE_DIALOG(chooser_) != dialog) return false;
  chooser_ = nullptr;
  return true;
}

void Desktop::open_dialog(const json::Value& options, bridge::Reply reply) {
  // chooser_ holds one dialog, so a second request is refused at once and the first stays as it
  // is.
  if (chooser_ != nullptr) return reply.error("A file chooser is already open");
  const bool directory = options.value("directory", false);
  const bool multiple = options.value("multiple", false);
  const std::string title =
      options.value("title", std::string(directory ? "Choose a folder" : "Open"));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_(),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  // With no folder of its own the chooser opens on "Recent", where nothing is
  // a folder to pick and a typed path leaves Open greyed: home is the start.
  const auto folder_it = options.find("defaultPath");
  // A defaultPath that is missing or not a string falls back to home. One given as an empty string
  // is kept, and then no folder is set at all.
  const std::string start = folder_it != options.end() && folder_it->is_string()
                                ? folder_it->get<std::string>()
                                : folders_.home.string();
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  // Malformed filters do not fail the request: a value that is not an array is ignored, and
  // entries that are not objects are skipped. An extension is given without its dot, so "png"
  // becomes the pattern "*.png".
  if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
      if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
        for (const auto& e : *ext) {
          if (e.is_string())
            gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        }
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
  }
  // Set before the dialog is shown, so that its response finds itself here. The pointer is
  // borrowed; the reference from creation is dropped in the response handler.
  chooser_ = dialog;
  auto* call = new DialogCall{std::move(reply), multiple};
  // Ties the call's lifetime to the dialog: the last unref of the dialog also deletes the reply.
  g_object_set_data_full(G_OBJECT(dialog), "quorvane-call", call,
                         [](gpointer p) { delete static_cast<DialogCall*>(p); });
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer self) {
        auto* c = static_cast<DialogCall*>(g_object_get_data(G_OBJECT(d), "quorvane-call"));
        // Comes before the reply, so chooser_ is already free if the receiver asks for another
        // dialog straight away.
        if (!static_cast<Desktop*>(self)->release_chooser(d)) return;
        // Cancelling or closing the dialog is a normal outcome and is answered with null, not with
        // an error.
        if (response != GTK_RESPONSE_ACCEPT) {
          c->reply.ok(nullptr);
        } else {
          json::Value paths = json::Value::array();
          // Both the list and its strings belong to the caller. Each string is copied into the
          // JSON array before it is freed, and the nodes go together after the loop.
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          for (GSList* f = files; f != nullptr; f = f->next) {
            paths.push_back(static_cast<char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
          // The shape follows the request, not the number of files: with multiple set, one file
          // still gives ["/a"], and without it the answer is "/a", or null if there is no path.
          if (c->multiple)
            c->reply.ok(paths);
          else
            c->reply.ok(paths.empty() ? json::Value() : paths.front());
        }
        // Has to come last, since it can free the call that `c` points to.
        g_object_unref(d);
      }),
      this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Works as open_dialog does, with the same single chooser_ and the same order in the response
// handler, but answers with one path or null.
void Desktop::save_dialog(const json::Value& options, bridge::Reply reply) {
  if (chooser_ != nullptr) return reply.error("A file chooser is already open");
  const std::string title = options.value("title", std::string("Save"));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  // Makes the chooser ask before an existing file is accepted, so an accepted name has already
  // been confirmed by the user.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  // Here defaultPath names a file, whereas open_dialog takes it as a folder. There is no fallback
  // to home.
  if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), it->get<std::string>().c_str());
  }
  chooser_ = dialog;
  auto* call = new DialogCall{std::move(reply), false};
  g_object_set_data_full(G_OBJECT(dialog), "quorvane-call", call,
                         [](gpointer p) { delete static_cast<DialogCall*>(p); });
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer self) {
        auto* c = static_cast<DialogCall*>(g_object_get_data(G_OBJECT(d), "quorvane-call"));
        if (!static_cast<Desktop*>(self)->release_chooser(d)) return;
        // Any response but accept leaves the name null, which becomes a JSON null in the reply;
        // g_free accepts null too.
        char* name = response == GTK_RESPONSE_ACCEPT
                         ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))
                         : nullptr;
        c->reply.ok(name != nullptr ? json::Value(std::string(name)) : json::Value());
        g_free(name);
        g_object_unref(d);
      }),
      this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Does not use chooser_, so an open file chooser does not cause a refusal here.
void Desktop::message_dialog(const json::Value& options, bridge::Reply reply) {
  const std::string text = options.value("message", std::string());
  const std::string title = options.value("title", std::string(kWindowTitle));
  // The message goes in as an argument to "%s" and not as the format itself, so a text like "100%
  // done" appears unchanged.
  GtkWidget* dialog = gtk_message_dialog_new(window_(), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* call = new DialogCall{std::move(reply), false};
  g_object_set_data_full(G_OBJECT(dialog), "quorvane-call", call,
                         [](gpointer p) { delete static_cast<DialogCall*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                     auto* c =
                         static_cast<DialogCall*>(g_object_get_data(G_OBJECT(d), "quorvane-call"));
                     // True only for the OK button; closing the dialog in another way answers
                     // false.
                     c->reply.ok(response == GTK_RESPONSE_OK);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   nullptr);
  gtk_widget_show(dialog);
}

void Desktop::notify(const std::string& title, const std::string& body) {
  GNotification* n = g_notification_new(title.c_str());
  if (!body.empty()) g_notification_set_body(n, body.c_str());
  // With no id given, a later notification does not replace an earlier one.
  g_application_send_notification(G_APPLICATION(app_), nullptr, n);
  g_object_unref(n);
}

// The callback may run after this function has returned, so `done` is moved to the heap and passed
// as a plain pointer.
void Desktop::read_clipboard_text(std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  gtk_clipboard_request_text(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      +[](GtkClipboard*, const gchar* text, gpointer data) {
        // Takes ownership back, so the function object is freed after its one call. Null text, as
        // when the clipboard holds no text, is passed on as no value, which differs from an empty
        // string.
        const std::unique_ptr<Done> answer(static_cast<Done*>(data));
        (*answer)(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
      },
      new Done(std::move(done)));
}

}  // namespace quorvane::shell
