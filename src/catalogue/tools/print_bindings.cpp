// quorvane-print-bindings FILE: writes the interface's command bindings,
// printed from the command registry, to FILE (standard output without one).

#include <cstdio>
#include <fstream>
#include <iostream>

#include "catalogue/typescript.hpp"

int main(int argc, char** argv) {
  const std::string text =
      quorvane::catalogue::typescript_bindings(quorvane::catalogue::build_registry());
  if (argc < 2) {
    std::cout << text;
    return std::cout ? 0 : 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "quorvane-print-bindings: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
