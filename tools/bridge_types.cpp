// Writes the pages' command and event types (web/src/bridge/generated.ts) and the command contract
// beside them (web/src/bridge/commands.json) from the command table, or checks that the committed
// files are current.
//   bridge_types --write <generated.ts> [<commands.json>]   rewrites the files that differ
//   bridge_types --check <generated.ts> [<commands.json>]   exits 1 when one differs from the table
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/commands.hpp"
#include "base/fileio.hpp"
#include "startup/command_table.hpp"

namespace {

// 0: current (or rewritten); 1: out of date (--check) or not written.
int one(bool check, const std::filesystem::path& file, const std::string& want) {
  std::string have;
  if (std::ifstream in(file, std::ios::binary); in) {
    std::ostringstream s;
    s << in.rdbuf();
    have = s.str();
  }
  if (have == want) return 0;
  if (check) {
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

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) || (std::string(argv[1]) != "--write" && std::string(argv[1]) != "--check")) {
    std::cerr << "usage: bridge_types --write|--check <generated.ts> [<commands.json>]\n";
    return 2;
  }
  const bool check = std::string(argv[1]) == "--check";
  const auto table = startup::build_table();
  int status = one(check, argv[2], app::commands::typescript(table));
  if (argc == 4) status |= one(check, argv[3], app::commands::contract(table));
  return status;
}
