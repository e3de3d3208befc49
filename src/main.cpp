// Process entry. The program takes no command-line arguments; the shell reads one switch, and
// only in end-to-end tests.
#include "platform/shell.hpp"

int main(int argc, char** argv) { return platform::run(argc, argv); }
