/*
 * Turns the manifest's JSON text into a Manifest and answers what a window may call. parse returns
 * either a fully read manifest or an error for the first problem it meets, not a partly filled
 * one. The permission questions then run over the parsed grants through any_grant, which pairs a
 * label test with a condition on the grant. A label that no grant covers is refused.
 */
#include "app/manifest.hpp"

#include <algorithm>

#include "base/json.hpp"

namespace app::manifest {
namespace {

bool label_matches(std::string_view pattern, std::string_view label) {
  // "main*" accepts "main" and "main-2", and a lone "*" accepts every label; a star elsewhere is
  // compared literally.
  if (pattern.ends_with('*')) return label.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == label;
}

template <class F>
bool any_grant(const std::vector<Grant>& grants, std::string_view label, F&& f) {
  // Grants only add up: one whose window pattern and condition both hold is enough, and none can
  // withdraw what another gives.
  for (const auto& g : grants)
    for (const auto& w : g.windows)
      if (label_matches(w, label) && f(g)) return true;
  return false;
}

}  // namespace

const Window* Manifest::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

bool Manifest::allows_app_commands(std::string_view label) const {
  return any_grant(grants, label, [](const Grant& g) { return g.app_commands; });
}

bool Manifest::allows_shell_command(std::string_view label, std::string_view cmd) const {
  return any_grant(grants, label, [&](const Grant& g) {
    return std::find(g.shell_commands.begin(), g.shell_commands.end(), cmd) != g.shell_commands.end();
  });
}

std::string not_allowed_message(std::string_view cmd, std::string_view label) {
  return "command " + std::string(cmd) + " is not allowed in window " + std::string(label);
}

Result<Manifest> parse(std::string_view json_text) {
  Json j = Json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return err("manifest is not a JSON object");
  // at and get throw on a missing key or a wrong type; the catch below turns that into an error
  // result.
  try {
    Manifest m;
    m.product_name = j.at("product_name").get<std::string>();
    m.version = j.at("version").get<std::string>();
    m.package = j.at("package").get<std::string>();
    m.identifier = j.at("identifier").get<std::string>();
    for (const auto& w : j.at("windows")) {
      Window win;
      win.label = w.at("label").get<std::string>();
      win.page = w.at("page").get<std::string>();
      win.title = w.at("title").get<std::string>();
      win.width = w.at("width").get<int>();
      win.height = w.at("height").get<int>();
      win.min_width = w.at("min_width").get<int>();
      win.min_height = w.at("min_height").get<int>();
      if (win.label.empty() || win.width <= 0 || win.height <= 0)
        return err("manifest window " + win.label + " is invalid");
      m.windows.push_back(std::move(win));
    }
    m.asset_scope = j.at("asset_scope").get<std::vector<std::string>>();
    // Only whole trees of one plain folder of the data folder can be granted.
    for (const auto& pattern : m.asset_scope) {
      constexpr std::string_view head = "$APPDATA/", tail = "/**";
      std::string_view p = pattern;
      if (!p.starts_with(head) || !p.ends_with(tail) || p.size() <= head.size() + tail.size())
        return err("manifest asset scope " + pattern + " is not a folder tree of the data folder");
      const std::string folder(p.substr(head.size(), p.size() - head.size() - tail.size()));
      if (folder == "." || folder == ".." || folder.find_first_of("/\\*") != std::string::npos)
        return err("manifest asset scope " + pattern + " is not a folder tree of the data folder");
      m.asset_roots.push_back(folder);
    }
    m.content_security_policy = j.at("security").at("content_security_policy").get<std::string>();
    for (const auto& g : j.at("grants")) {
      Grant grant;
      grant.windows = g.at("windows").get<std::vector<std::string>>();
      // Both permissions may be left out, and then grant nothing; a present value of the wrong
      // type still throws.
      grant.app_commands = g.value("app_commands", false);
      grant.shell_commands = g.value("shell_commands", std::vector<std::string>{});
      m.grants.push_back(std::move(grant));
    }
    return m;
  } catch (const Json::exception& e) {
    return err(std::string("manifest: ") + e.what());
  }
}

}  // namespace app::manifest
