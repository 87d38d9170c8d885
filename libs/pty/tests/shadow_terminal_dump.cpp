// Test-only: runs the shadow terminal over a script read from standard
// input and prints its state, for the differential test against the
// interface's emulator (xterm/diff.mjs). One command a line:
//   T COLS ROWS   a new terminal
//   W HEX         feed these bytes
//   R COLS ROWS   resize
//   D             print the state as one JSON line:
//                 {"cells":[[[text,width],...],...],"cursor":[row,col],"alt":bool}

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
      out += "," + std::to_string(cell.width) + "]";
    }
    out += "]";
  }
  const auto cursor = t.cursor();
  out += "],\"cursor\":[" + std::to_string(cursor.row) + "," + std::to_string(cursor.col) + "]";
  out += ",\"alt\":" + std::string(t.alternate_screen() ? "true" : "false") + "}";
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
    }
  }
}
