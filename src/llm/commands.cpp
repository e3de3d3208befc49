/*
 * Binds the language-model commands and the console's file save to the command table. Arguments
 * arrive as structs whose fields() pairs the caller's names with members, and small lambdas hand
 * them to the settings, request or recording code. No state is kept here: handlers take the app
 * and services from the Context of the call.
 */
#include "llm/commands.hpp"

#include "llm/request.hpp"
#include "llm/settings.hpp"
#include "recording/console_files.hpp"

namespace llm {

namespace {

struct CompleteArgs {
  std::string system;
  std::string user;
  std::optional<std::uint32_t> max_tokens;
  std::optional<bool> json;
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("system", &CompleteArgs::system), field("user", &CompleteArgs::user),
                      field("maxTokens", &CompleteArgs::max_tokens), field("json", &CompleteArgs::json)};
  }
};

struct FileArgs {
  std::string dir;
  std::string name;
  std::string content;
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("dir", &FileArgs::dir), field("name", &FileArgs::name),
                      field("content", &FileArgs::content)};
  }
};

}  // namespace

// Checks nothing itself; a refused name or folder comes back as the error of save_console_file.
Result<void> save_session_file(const app::Handle& app, const std::string& dir, const std::string& name,
                               const std::string& content) {
  return recording::save_console_file(app, dir, name, content);
}

void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  using app::commands::Runs;
  t.record<LlmSettings>();
  t.add("llm_settings", Runs::Main,
        [](Context& c, const NoArgs&) { return settings_shown(load(c.app, *c.services.keyring)); });
  t.add("set_llm_settings", Runs::Main,
        [](Context& c, const SetArgs& a) { return set_llm_settings(c.app, *c.services.keyring, a); });
  // Runs on the pool because one call may last minutes, with two attempts and a pause. Only an
  // absent value gets its default: an explicit maxTokens of 0 is passed on as 0.
  t.add("llm_complete", Runs::AsyncPool, [](Context& c, const CompleteArgs& a) {
    return llm_complete(c.app, c.services,
                        Prompt{a.system, a.user, a.max_tokens.value_or(4000), a.json.value_or(false)});
  });
  t.add("save_session_file", Runs::Main,
        [](Context& c, const FileArgs& a) { return save_session_file(c.app, a.dir, a.name, a.content); });
}

}  // namespace llm
