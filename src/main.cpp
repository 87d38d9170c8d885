// quorvane: the desktop program. Everything is assembled in the shell.

#include "shell/application.hpp"

int main(int argc, char** argv) { return quorvane::shell::run_application(argc, argv); }
