// Writes the pages' command and event types (web/src/bridge/generated.ts) from the command table,
// or checks that the committed file is current.
//   bridge_types --write <file>   rewrites the file when it differs
//   bridge_types --check <file>   exits 1 when the file differs from the table
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/commands.hpp"
#include "base/fileio.hpp"

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "--write" && std::string(argv[1]) != "--check")) {
    std::cerr << "usage: bridge_types --write|--check <file>\n";
    return 2;
  }
  const std::filesystem::path file = argv[2];
  const std::string want = app::commands::typescript(app::commands::build_table());
  std::string have;
  if (std::ifstream in(file, std::ios::binary); in) {
    std::ostringstream s;
    s << in.rdbuf();
    have = s.str();
  }
  if (have == want) return 0;
  if (std::string(argv[1]) == "--check") {
    std::cerr << file.string() << " is out of date with the command table; run `ninja -C <build> bridge-types` "
              << "and commit the file\n";
    return 1;
  }
  auto part = file;
  part += ".part";
  if (auto r = base::fileio::replace_file(file, part, want); !r) {
    std::cerr << "cannot write " << file.string() << ": " << r.error() << "\n";
    return 1;
  }
  return 0;
}
