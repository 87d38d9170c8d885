// Test-only: runs the shadow terminal over a script read from standard
// input and prints its state, for the differential test against the
// interface's emulator (xterm/diff.mjs). One command a line:
//   T COLS ROWS   a new terminal, and a new output filter
//   S ROWS        keep this many rows scrolled off the main screen
//   W HEX         feed these bytes
//   F HEX         feed these bytes, and run them through the output filter
//                 as a session does; print {"filtered":HEX}, what the
//                 interface's emulator is given
//   R COLS ROWS   resize
//   H LIMIT       hold the rows that scroll off, at most LIMIT
//   D             print the state as one JSON line:
//                 {"cells":[[[text,width,fg,bg,underline colour,flags,underline,link],...],...],
//                  "wrapped":[bool,...],"scrollback":[rows as in cells],
//                  "scrollbackWrapped":[bool,...],"cursor":[row,col],"alt":bool,"modes":{...}}
//   C             print {"rest":bool,"catchup":HEX}

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "pty/ansi_filter.hpp"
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

void put_rows(std::string& out, const quorvane::pty::ShadowTerminal& t, int from, int to) {
  const auto size = t.size();
  for (int r = from; r < to; ++r) {
    out += r != from ? ",[" : "[";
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
}

void put_wrapped(std::string& out, const quorvane::pty::ShadowTerminal& t, int from, int to) {
  for (int r = from; r < to; ++r)
    out += std::string(r != from ? "," : "") + (t.wrapped(r) ? "true" : "false");
}

std::string hex_of(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

std::string dump(const quorvane::pty::ShadowTerminal& t) {
  const auto size = t.size();
  const int kept = static_cast<int>(t.scrollback_rows());
  std::string out = "{\"cells\":[";
  put_rows(out, t, 0, size.rows);
  out += "],\"wrapped\":[";
  put_wrapped(out, t, 0, size.rows);
  out += "],\"scrollback\":[";
  put_rows(out, t, -kept, 0);
  out += "],\"scrollbackWrapped\":[";
  put_wrapped(out, t, -kept, 0);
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
  quorvane::pty::AnsiFilter filter;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "T" || op == "R") {
      int cols = 0, rows = 0;
      in >> cols >> rows;
      if (op == "T") {
        term = std::make_unique<quorvane::pty::ShadowTerminal>(cols, rows);
        filter = quorvane::pty::AnsiFilter();
      } else if (term) {
        term->resize(cols, rows);
      }
    } else if (op == "S" && term) {
      std::size_t rows = 0;
      in >> rows;
      term->keep_scrollback(rows);
    } else if ((op == "W" || op == "F") && term) {
      std::string hex, bytes;
      in >> hex;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      term->feed(bytes);
      if (op == "F") {
        const auto size = term->size();
        filter.set_screen(size.rows, size.cols);
        std::vector<std::uint8_t> out;
        filter.feed_into({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out);
        std::cout << "{\"filtered\":\""
                  << hex_of({reinterpret_cast<const char*>(out.data()), out.size()}) << "\"}\n"
                  << std::flush;
      }
    } else if (op == "D" && term) {
      std::cout << dump(*term) << '\n' << std::flush;
    } else if (op == "H" && term) {
      std::size_t limit = 0;
      in >> limit;
      term->hold_scrolled_rows(limit);
    } else if (op == "C" && term) {
      std::cout << "{\"rest\":" << (term->at_rest() ? "true" : "false") << ",\"catchup\":\""
                << hex_of(term->catch_up()) << "\"}\n"
                << std::flush;
    }
  }
}
