// The application manifest: identity, the windows opened at start, the folders the asset scheme
// may serve, the content-security policy of the pages and what each window may call. It is
// compiled into the program (manifest/orvane.json) and read once, when the context is built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace app::manifest {

struct Window {
  std::string label, page, title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
};

struct Grant {
  std::vector<std::string> windows;  // labels; a trailing "*" matches any label with that prefix
  bool app_commands = false;
  std::vector<std::string> shell_commands;
};

struct Manifest {
  std::string product_name, version, package, identifier;
  std::vector<Window> windows;
  std::vector<std::string> asset_scope;  // "$APPDATA/<folder>/**" patterns
  std::vector<std::string> asset_roots;  // the <folder> of each pattern
  std::string content_security_policy;
  std::vector<Grant> grants;

  const Window* window(std::string_view label) const;
  bool allows_app_commands(std::string_view label) const;
  bool allows_shell_command(std::string_view label, std::string_view cmd) const;
};

Result<Manifest> parse(std::string_view json_text);

// The manifest built into the program.
std::string_view embedded_json();

// The shell's message for a call the window's grants do not allow.
std::string not_allowed_message(std::string_view cmd, std::string_view label);

}  // namespace app::manifest
