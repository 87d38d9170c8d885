// Test-only: runs the shadow terminal over a script read from standard
// input and prints its state, for the differential test against the
// interface's emulator (xterm/diff.mjs). One command a line:
//   T COLS ROWS   a new terminal
//   W HEX         feed these bytes
//   R COLS ROWS   resize
//   H LIMIT       hold the rows that scroll off, at most LIMIT
//   D             print the state as one JSON line:
//                 {"cells":[[[text,width,fg,bg,underline colour,flags,underline,link],...],...],
//                  "wrapped":[bool,...],"cursor":[row,col],"alt":bool,"modes":{...}}
//   C             print {"rest":bool,"catchup":HEX}

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "pty/shadow_terminal.hpp"

namespace {

void put_json_string(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

std::string dump(const quorvane::pty::ShadowTerminal& t) {
  const auto size = t.size();
  std::string out = "{\"cells\":[";
  for (int r = 0; r < size.rows; ++r) {
    out += r ? ",[" : "[";
    for (int c = 0; c < size.cols; ++c) {
      const auto cell = t.cell(r, c);
      out += c ? ",[" : "[";
      put_json_string(out, cell.text);
      // An underline colour shows only on underlined text.
      const std::uint32_t underline_color = cell.underline != 0 ? cell.underline_color : 0;
      for (auto n :
           {static_cast<std::uint32_t>(cell.width), cell.fg, cell.bg, underline_color,
            static_cast<std::uint32_t>(cell.flags), static_cast<std::uint32_t>(cell.underline)})
        out += "," + std::to_string(n);
      out += ",";
      put_json_string(out, cell.link);
      out += "]";
    }
    out += "]";
  }
  out += "],\"wrapped\":[";
  for (int r = 0; r < size.rows; ++r)
    out += std::string(r ? "," : "") + (t.wrapped(r) ? "true" : "false");
  const auto cursor = t.cursor();
  out += "],\"cursor\":[" + std::to_string(cursor.row) + "," + std::to_string(cursor.col) + "]";
  out += ",\"alt\":" + std::string(t.alternate_screen() ? "true" : "false");
  const auto m = t.modes();
  auto flag = [&](const char* name, bool on) {
    out += std::string(",\"") + name + "\":" + (on ? "true" : "false");
  };
  out += ",\"modes\":{\"mouse\":" + std::to_string(m.mouse) +
         ",\"mouseEncoding\":" + std::to_string(m.mouse_encoding) + ",\"scroll\":[" +
         std::to_string(m.scroll_top) + "," + std::to_string(m.scroll_bottom) + "]";
  flag("appCursor", m.app_cursor);
  flag("appKeypad", m.app_keypad);
  flag("bracketedPaste", m.bracketed_paste);
  flag("insert", m.insert);
  flag("origin", m.origin);
  flag("autowrap", m.autowrap);
  flag("reverseWrap", m.reverse_wrap);
  flag("sendFocus", m.send_focus);
  flag("cursorHidden", m.cursor_hidden);
  out += "}}";
  return out;
}

}  // namespace

int main() {
  std::unique_ptr<quorvane::pty::ShadowTerminal> term;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "T" || op == "R") {
      int cols = 0, rows = 0;
      in >> cols >> rows;
      if (op == "T")
        term = std::make_unique<quorvane::pty::ShadowTerminal>(cols, rows);
      else if (term)
        term->resize(cols, rows);
    } else if (op == "W" && term) {
      std::string hex, bytes;
      in >> hex;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      term->feed(bytes);
    } else if (op == "D" && term) {
      std::cout << dump(*term) << '\n' << std::flush;
    } else if (op == "H" && term) {
      std::size_t limit = 0;
      in >> limit;
      term->hold_scrolled_rows(limit);
    } else if (op == "C" && term) {
      static const char* hex = "0123456789abcdef";
      std::string out =
          std::string("{\"rest\":") + (term->at_rest() ? "true" : "false") + ",\"catchup\":\"";
      for (unsigned char c : term->catch_up()) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
      }
      std::cout << out << "\"}\n" << std::flush;
    }
  }
}
