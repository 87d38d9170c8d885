// A StatusNotifierItem watcher with a host registered, as a desktop panel
// provides, on the session bus: lets the window tests run with a tray.
// Prints "ready" once it owns the name, then each item that registers.
#include <gio/gio.h>

#include <cstdio>

namespace {

constexpr const char* kInterface = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Owns its strings through g_free and keeps them in order of registration, repeats included.
GPtrArray* items = nullptr;
// Set in main before the name is requested, because the bus callback reads interfaces[0] from it.
GDBusNodeInfo* info = nullptr;
GMainLoop* loop = nullptr;

// Only item registration does any work. Registering a host just gets the empty reply, since the
// host property reads true from the start.
void on_call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* iface,
             const gchar* method, GVariant* params, GDBusMethodInvocation* call, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // "&s" borrows the string from params, so both branches below make a copy. A sender :1.42 that
    // passes /Item is stored as :1.42/Item.
    g_variant_get(params, "(&s)", &service);
    // An item may name only its object path; its bus name is the sender.
    gchar* item = service[0] == '/' ? g_strconcat(sender, service, nullptr) : g_strdup(service);
    // The array takes ownership here, yet item stays valid for the print and the signal because
    // nothing is removed from the array.
    g_ptr_array_add(items, item);
    std::printf("item %s\n", item);
    // Output to a pipe is buffered in blocks, so a waiting reader would not see the line without
    // the flush.
    std::fflush(stdout);
    g_dbus_connection_emit_signal(bus, nullptr, path, iface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item), nullptr);
  }
  g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                 GError**, gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // Reached for the list of items, the one readable property left. The length is passed because
  // the array has no terminating null.
  return g_variant_new_strv(reinterpret_cast<const gchar* const*>(items->pdata),
                            static_cast<gssize>(items->len));
}

}  // namespace

int main() {
  items = g_ptr_array_new_with_free_func(g_free);
  info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  loop = g_main_loop_new(nullptr, FALSE);
  // The callbacks run in order: the object is exported once the bus is connected, before the name
  // is acquired, so a client that waits for "ready" finds it in place.
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, gpointer) {
        static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0],
                                          &vtable, nullptr, nullptr, nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::fprintf(stderr, "tray host: the name is taken or the bus is gone\n");
        g_main_loop_quit(loop);
      },
      nullptr, nullptr);
  g_main_loop_run(loop);
  // The loop ends only when the name is lost or cannot be had, so returning at all means failure.
  return 1;
}
