// The streaming models' folders: the two model ids and their folder names, the model files in a
// folder, and the book names the recognizer is biased towards.
#include <algorithm>
#include <quelt/books.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "listening/engines/nemotron.hpp"

namespace fs = std::filesystem;

namespace listening::engines::nemotron {

std::optional<std::string_view> folder_name(std::string_view model_id) {
  if (model_id == "nemotron-160") return "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-160ms-int8-2026-06-11";
  if (model_id == "nemotron-560") return "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-560ms-int8-2026-06-11";
  return std::nullopt;
}

std::optional<fs::path> pick(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = base::text::to_valid_utf8(it->path().filename().native());
    if (name.starts_with(prefix) && name.ends_with(".onnx")) names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  return folder / *std::min_element(names.begin(), names.end());
}

bool model_ready(const fs::path& folder) {
  std::error_code ec;
  return pick(folder, "encoder") && pick(folder, "decoder") && pick(folder, "joiner") &&
         fs::exists(fs::symlink_status(folder / "tokens.txt", ec));
}

// The book names the recognizer is biased towards: every book of the scripture engine's table as
// it is spoken ("First Samuel" and "1 Samuel"; the first of a numbered set also bare, "Samuel",
// where no book has that name), then spoken forms the table does not hold.
std::string_view hotwords() {
  static const std::string text = [] {
    constexpr std::string_view kOrdinals[] = {"First", "Second", "Third"};
    const auto& books = quelt::BOOK_NAMES;
    std::string t;
    auto line = [&](std::string_view s) { (t += s) += '\n'; };
    for (std::string_view name : books) {
      const bool numbered = name.size() > 2 && name[0] >= '1' && name[0] <= '3' && name[1] == ' ';
      if (!numbered) {
        line(name);
        continue;
      }
      const std::string_view rest = name.substr(2);
      line(std::string(kOrdinals[name[0] - '1']) + " " + std::string(rest));
      line(name);
      if (name[0] == '1' && std::find(books.begin(), books.end(), rest) == books.end()) line(rest);
    }
    for (std::string_view spoken : {"Psalm", "Song of Songs", "Revelations"}) line(spoken);
    return t;
  }();
  return text;
}

}  // namespace listening::engines::nemotron
