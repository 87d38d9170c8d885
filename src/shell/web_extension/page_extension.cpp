// Loaded by WebKit into the web process: hands the bridge's frames to the
// page's script as a Uint8Array, which the custom-scheme response path
// cannot do fast (it moves bodies in 8 KiB pieces, each its own IPC message
// and mapping).
//
// Messages from the program (window "main" only), handled in order:
//   "attach"  (t size, s feed, s origin, s dev_origin) + the shared ring's fd:
//             maps the ring; `feed` is the page function frames go to
//   "frames"  (t offset, t length): frames at that place of the ring
//   "inline"  ay: frames too large for the ring, carried in the message
// Every message is answered once; the answer frees the ring's bytes.
// Frames reach the main frame only, and only while its document is on the
// application's origin.
//
// Calls: the bridge's message handler is taken out of every frame but the
// main frame before any of its scripts runs, so only the main frame can
// call; the program checks that frame's address. A frame's document (the
// viewers' content) cannot reach the program even with the token, nor the
// system clipboard.

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Ring {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::string feed;
  std::string origin;
  std::string dev_origin;
};

Ring ring;

bool on_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  const auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/';
}

WebKitFrame* main_frame(WebKitWebPage* page) {
  // The 4.1 API has no replacement for the main frame's accessor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
}

void deliver(WebKitWebPage* page, const unsigned char* data, std::size_t size) {
  WebKitFrame* frame = main_frame(page);
  if (frame == nullptr || ring.feed.empty()) return;
  const char* raw = webkit_frame_get_uri(frame);
  const std::string_view uri = raw != nullptr ? raw : "";
  if (!on_origin(uri, ring.origin) && !on_origin(uri, ring.dev_origin)) return;
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* feed = jsc_context_get_value(context, ring.feed.c_str());
  if (jsc_value_is_function(feed)) {
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    std::memcpy(jsc_value_typed_array_get_data(array, &length), data, size);
    JSCValue* result = jsc_value_function_call(feed, JSC_TYPE_VALUE, array, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
    g_object_unref(array);
  }
  jsc_context_clear_exception(context);
  g_object_unref(feed);
  g_object_unref(context);
}

void attach(WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (params == nullptr || fds == nullptr ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE("(tsss)")))
    return;
  guint64 size = 0;
  const char* feed = nullptr;
  const char* origin = nullptr;
  const char* dev_origin = nullptr;
  g_variant_get(params, "(t&s&s&s)", &size, &feed, &origin, &dev_origin);
  ring.feed = feed;
  ring.origin = origin;
  ring.dev_origin = dev_origin;
  if (ring.bytes != nullptr) return;  // the same ring, sent again for a new page
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return;
  void* at = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (at == MAP_FAILED) return;
  ring.bytes = static_cast<const unsigned char*>(at);
  ring.size = size;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  bool ok = true;
  if (name == "attach") {
    attach(message);
    ok = ring.bytes != nullptr;
  } else if (name == "frames" && params != nullptr &&
             g_variant_is_of_type(params, G_VARIANT_TYPE("(tt)"))) {
    guint64 offset = 0;
    guint64 length = 0;
    g_variant_get(params, "(tt)", &offset, &length);
    ok = ring.bytes != nullptr && offset <= ring.size && length <= ring.size - offset;
    if (ok) deliver(page, ring.bytes + offset, length);
  } else if (name == "inline" && params != nullptr &&
             g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
    gsize length = 0;
    const void* data = g_variant_get_fixed_array(params, &length, 1);
    deliver(page, static_cast<const unsigned char*>(data), length);
  } else {
    return FALSE;
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(ok ? "ok" : "refused", nullptr));
  return TRUE;
}

}  // namespace

// Runs as each frame's global object is made, before its scripts.
void on_window_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  // `webkit` itself cannot be redefined; its `messageHandlers` can, wherever
  // along its prototypes it is defined.
  // The clipboard is the interface's alone: a frame's document gets no
  // clipboard object, no copy, cut or paste command and no clipboard data in
  // its copy and paste events. What it calls with is kept here, before the
  // document can replace it.
  JSCValue* result = jsc_context_evaluate(context, R"JS((() => {
    for (let o = window.webkit; o; o = Object.getPrototypeOf(o)) {
      if (Object.getOwnPropertyDescriptor(o, 'messageHandlers'))
        Object.defineProperty(o, 'messageHandlers', { value: undefined, writable: false, configurable: false });
    }
    const fixed = (o, name, d) => Object.defineProperty(o, name, { ...d, configurable: false });
    fixed(Navigator.prototype, 'clipboard', { get: () => undefined });
    if (window.Clipboard) {
      const refused = () => Promise.reject(new DOMException('Clipboard access is not allowed', 'NotAllowedError'));
      for (const m of ['read', 'readText', 'write', 'writeText'])
        fixed(Clipboard.prototype, m, { value: refused, writable: false });
    }
    if (window.ClipboardEvent) fixed(ClipboardEvent.prototype, 'clipboardData', { get: () => null });
    const exec = Document.prototype.execCommand, apply = Reflect.apply, text = String;
    const lower = String.prototype.toLowerCase;
    fixed(Document.prototype, 'execCommand', {
      writable: false,
      value: function execCommand(command, ...rest) {
        const name = text(command);
        const low = apply(lower, name, []);
        if (low === 'copy' || low === 'cut' || low === 'paste') return false;
        return apply(exec, this, [name, ...rest]);
      },
    });
  })();)JS",
                                          -1);
  if (result != nullptr) g_object_unref(result);
  if (JSCException* e = jsc_context_get_exception(context)) {
    g_warning("quorvane: a frame keeps the message handlers: %s", jsc_exception_get_message(e));
    jsc_context_clear_exception(context);
  }
  g_object_unref(context);
}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created",
                   G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     g_signal_connect(page, "user-message-received", G_CALLBACK(on_message),
                                      nullptr);
                   }),
                   nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_cleared), nullptr);
}
