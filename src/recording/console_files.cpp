/*
 * Refuses a wrong name or folder before anything is written, then leaves the locked write to the
 * session code.
 */
#include "recording/console_files.hpp"

#include "recording/session.hpp"

namespace recording {

Result<void> save_console_file(const app::Handle& app, const std::string& dir, const std::string& name,
                               const std::string& content) {
  if (name != "verses.md" && name != "summary.md") return err("not a session file");
  auto data = app.data_dir();
  if (!data) return err(data.error());
  // `dir` is a path of its own, not joined to the root; its canonical parent must equal the root.
  auto folder = session::session_child(*data / "sessions", dir);
  if (!folder) return err("not a session folder");
  return session::write_console_file(*folder, name, content);
}

}  // namespace recording
