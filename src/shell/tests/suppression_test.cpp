/*
 * Checks the script text that build_suppression_script makes from a SuppressionBuilder, and the
 * text form of single shortcuts. The script opens with the ORIGIN constant, then come helper
 * definitions, then one onKey or onPointer call for each blocked input. fragments cuts out those
 * calls so that tests can compare them exactly, order included.
 */
#include "shell/suppression.hpp"

#include <gtest/gtest.h>

namespace quorvane::shell {
namespace {

std::string fragments(const std::string& script) {
  // The registrations sit between the helper definitions and the block's end.
  const auto end = script.rfind("\n})();");
  // Searches backwards from the end for the last helper's closing brace; the 6 is the length of
  // the searched text, so the cut starts at the first registration.
  const auto start = script.rfind("  }\n  ", end) + 6;
  return script.substr(start, end - start);
}

TEST(Suppression, TheProgramsScriptRegistersNothing) {
  const auto script = build_suppression_script(program_suppression());
  EXPECT_TRUE(script.starts_with("const ORIGIN=null;"));
  // The quote is part of the search, so the helpers' own definitions do not count as
  // registrations.
  EXPECT_EQ(script.find("onKey('"), std::string::npos);
  EXPECT_EQ(script.find("onPointer('"), std::string::npos);
  EXPECT_EQ(program_suppression().get(Override::kBrowserAcceleratorKeys), false);
  EXPECT_EQ(program_suppression().get(Override::kDefaultContextMenus), false);
  // An override that was not set reads as nullopt, which is different from one set to false.
  EXPECT_EQ(program_suppression().get(Override::kDevTools), std::nullopt);
}

TEST(Suppression, AllFlagsInBitOrder) {
  SuppressionBuilder b;  // all ten bits by default
  // Ten flags give eighteen registrations, as one flag can cover several chords. The order is part
  // of the expectation.
  EXPECT_EQ(fragments(build_suppression_script(b)),
            "onKey('F3',{});onKey('f',{ctrlKey:true});onKey('g',{ctrlKey:true});"
            "onKey('g',{ctrlKey:true,shiftKey:true});onKey('F7',{});onKey('i',{ctrlKey:true,"
            "shiftKey:true});"
            "onKey('j',{ctrlKey:true});onKey('Tab',{shiftKey:true});onKey('F5',{});onKey('F5',{"
            "ctrlKey:true});"
            "onKey('F5',{shiftKey:true});onKey('r',{ctrlKey:true});onKey('r',{ctrlKey:true,"
            "shiftKey:true});"
            "onKey('u',{ctrlKey:true});onKey('o',{ctrlKey:true});onKey('p',{ctrlKey:true});"
            "onKey('p',{ctrlKey:true,shiftKey:true});onPointer('contextmenu');");
}

TEST(Suppression, OwnShortcutsComeFirstAndTheOriginIsDeclared) {
  SuppressionBuilder b;
  // One flag is left on, so the result is short: the builder's own k chord, then F7 from the flag.
  b.flags = suppress::kBlockCaretBrowsing;
  b.origin = "quorvane://localhost";
  b.shortcuts.push_back(KeyChord{"k", {ShortcutModifier::kShift, ShortcutModifier::kAlt}});
  const auto script = build_suppression_script(b);
  EXPECT_TRUE(script.starts_with("const ORIGIN='quorvane://localhost';"));
  EXPECT_EQ(fragments(script), "onKey('k',{shiftKey:true,altKey:true});onKey('F7',{});");
}

TEST(Suppression, ShortcutTexts) {
  using M = ShortcutModifier;
  // The text does not depend on how the chord was written: Shift, Ctrl and "G" give ctrl+shift+g,
  // and a modifier listed twice appears once.
  EXPECT_EQ(shortcut_text(KeyChord{"G", {M::kShift, M::kCtrl}}), "keyboard:ctrl+shift+g");
  EXPECT_EQ(shortcut_text(KeyChord{"F5", {}}), "keyboard:f5");
  EXPECT_EQ(shortcut_text(KeyChord{"x", {M::kMeta, M::kAlt, M::kAlt}}), "keyboard:alt+meta+x");
  EXPECT_EQ(shortcut_text(PointerEventBlock{"contextmenu"}), "pointer:contextmenu");
}

}  // namespace
}  // namespace quorvane::shell
