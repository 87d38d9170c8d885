/*
 * Turns a set of blocked browser shortcuts into a script that cancels them inside the page.
 * suppression_shortcuts expands the builder's flags into key chords and pointer events, and
 * build_suppression_script writes one onKey or onPointer call for each and places them in a fixed
 * template. shortcut_text gives the same entries a readable, normalized name.
 */
#include "shell/suppression.hpp"

namespace quorvane::shell {
namespace {

using M = ShortcutModifier;

// Listens for keydown and cancels an event when its key and its exact modifier mask were
// registered. The mask adds 1 for Alt, 2 for Ctrl, 4 for Meta and 8 for Shift, so Ctrl+Shift is
// 10, and a block on Ctrl+G (2) leaves Ctrl+Shift+G alone. Keys are compared in lower case, since
// Shift turns "g" into "G". Both placeholders are JavaScript comments and must be spelled as in
// build_suppression_script.
constexpr std::string_view kTemplate = R"JS(/*ORIGIN*/
(function () {
  if (ORIGIN !== null && ORIGIN !== window.location.origin) return;
  const shortcuts = new Map();
  window.addEventListener('keydown', function (event) {
    const masks = shortcuts.get(String(event.key).toLowerCase());
    if (masks && masks.has(toFlags(event))) event.preventDefault();
  });
  function onKey(key, options = {}) {
    const name = String(key).toLowerCase();
    if (!shortcuts.has(name)) shortcuts.set(name, new Set());
    shortcuts.get(name).add(toFlags(options));
  }
  function onPointer(name) {
    window.addEventListener(name, function (event) { event.preventDefault(); });
  }
  function toFlags(options) {
    return (options.altKey ? 1 : 0) | (options.ctrlKey ? 2 : 0) | (options.metaKey ? 4 : 0) | (options.shiftKey ? 8 : 0);
  }
  /*SCRIPT*/
})();
)JS";

// The names are the event properties that toFlags reads in the template; another spelling would
// silently count as a modifier that is not pressed.
std::string_view script_name(M m) {
  switch (m) {
    case M::kAlt:
      return "altKey";
    case M::kCtrl:
      return "ctrlKey";
    case M::kMeta:
      return "metaKey";
    case M::kShift:
      return "shiftKey";
  }
  return "";
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. The placeholder must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

KeyChord chord(std::string key, std::vector<M> mods = {}) {
  return KeyChord{std::move(key), std::move(mods)};
}

}  // namespace

// Modifiers come out in a fixed order and once each, whatever order the chord holds them in: key
// "R" with Shift and Ctrl gives "keyboard:ctrl+shift+r". Equal chords therefore get equal text.
std::string shortcut_text(const BlockedShortcut& shortcut) {
  if (const auto* p = std::get_if<PointerEventBlock>(&shortcut)) return "pointer:" + p->event;
  const auto& k = std::get<KeyChord>(shortcut);
  std::string out = "keyboard:";
  for (auto [m, name] : {std::pair{M::kCtrl, "ctrl+"},
                         {M::kShift, "shift+"},
                         {M::kAlt, "alt+"},
                         {M::kMeta, "meta+"}}) {
    for (auto have : k.modifiers) {
      if (have == m) {
        out += name;
        break;
      }
    }
  }
  // Lowers ASCII letters only, so the result does not depend on the locale.
  for (char c : k.key) out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return out;
}

// The builder's own shortcuts come first, followed by those from its flags. Duplicates stay in the
// list; in the script a repeated chord changes nothing, because the masks are kept in a Set.
std::vector<BlockedShortcut> suppression_shortcuts(const SuppressionBuilder& builder) {
  std::vector<BlockedShortcut> out = builder.shortcuts;
  const auto f = builder.flags;
  if (f & suppress::kBlockFind) {
    out.insert(out.end(), {chord("F3"), chord("f", {M::kCtrl}), chord("g", {M::kCtrl}),
                           chord("g", {M::kCtrl, M::kShift})});
  }
  if (f & suppress::kBlockCaretBrowsing) out.push_back(chord("F7"));
  if (f & suppress::kBlockDevTools) out.push_back(chord("i", {M::kCtrl, M::kShift}));
  if (f & suppress::kBlockDownloads) out.push_back(chord("j", {M::kCtrl}));
  if (f & suppress::kBlockFocusBack) out.push_back(chord("Tab", {M::kShift}));
  if (f & suppress::kBlockReload) {
    // Masks are matched exactly, so F5 needs a separate entry for each modifier it is blocked
    // with.
    out.insert(out.end(), {chord("F5"), chord("F5", {M::kCtrl}), chord("F5", {M::kShift}),
                           chord("r", {M::kCtrl}), chord("r", {M::kCtrl, M::kShift})});
  }
  if (f & suppress::kBlockViewSource) out.push_back(chord("u", {M::kCtrl}));
  if (f & suppress::kBlockOpen) out.push_back(chord("o", {M::kCtrl}));
  if (f & suppress::kBlockPrint)
    out.insert(out.end(), {chord("p", {M::kCtrl}), chord("p", {M::kCtrl, M::kShift})});
  if (f & suppress::kBlockContextMenu) out.push_back(PointerEventBlock{"contextmenu"});
  return out;
}

// A chord of "g" with Ctrl and Shift becomes onKey('g',{ctrlKey:true,shiftKey:true}); and one
// without modifiers passes {}, which gives mask 0. Keys, event names and the origin go into
// single-quoted literals unchanged, so they must not contain a quote or a backslash.
std::string build_suppression_script(const SuppressionBuilder& builder) {
  std::string fragments;
  for (const auto& s : suppression_shortcuts(builder)) {
    if (const auto* p = std::get_if<PointerEventBlock>(&s)) {
      fragments += "onPointer('" + p->event + "');";
      continue;
    }
    const auto& k = std::get<KeyChord>(s);
    std::string mods;
    for (auto m : k.modifiers) {
      mods += script_name(m);
      mods += ":true,";
    }
    while (!mods.empty() && mods.back() == ',') mods.pop_back();
    fragments += "onKey('" + k.key + "',{" + mods + "});";
  }
  // Without an origin the constant is null, and the template's first check then lets the script
  // run on any page.
  const std::string origin =
      builder.origin ? "const ORIGIN='" + *builder.origin + "';" : "const ORIGIN=null;";
  std::string script(kTemplate);
  replace_all(script, "/*ORIGIN*/", origin);
  replace_all(script, "/*SCRIPT*/", fragments);
  return script;
}

SuppressionBuilder program_suppression() {
  SuppressionBuilder b;
  // Clears whatever flags a new builder starts with, so that the flags rest on the two calls
  // below.
  b.flags = 0;
  b.set(Override::kBrowserAcceleratorKeys, false);
  b.set(Override::kDefaultContextMenus, false);
  return b;
}

}  // namespace quorvane::shell
