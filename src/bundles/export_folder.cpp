#include "bundles/export_folder.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/fd.hpp"
#include "base/fileio.hpp"
#include "base/log.hpp"

namespace fs = std::filesystem;
using base::Fd;
using base::fileio::os_error_text;

namespace bundles {

namespace {

constexpr std::size_t kTokenBytes = 16;
// The folder's name takes the token's first characters: different for every export, so a name
// that is there already (the operator's, or another program's) is never taken.
constexpr std::size_t kNameChars = 12;

std::optional<std::string> random_token() {
  std::array<unsigned char, kTokenBytes> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return std::nullopt;
  std::string hex(2 * bytes.size(), '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) std::snprintf(hex.data() + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

bool token_name(std::string_view name) {
  if (name.size() != 2 * kTokenBytes) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// What the mark of `dir` holds: at most a token's length and one byte more; none when there is no
// mark (`present` false) or it cannot be read as a plain file (a link is never followed).
std::optional<std::string> read_mark(const fs::path& dir, bool& present) {
  present = false;
  Fd fd(::open((dir / kExportMark).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  present = fd.get() >= 0 || errno != ENOENT;
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::array<char, 2 * kTokenBytes + 1> buf{};
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd.get(), buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return std::string(buf.data(), got);
}

// Whether the folder at `dir` is the one the export of `token` made: its mark holds the token; or
// the export was killed before its mark was whole, and the folder holds nothing but that mark's
// beginning (or nothing at all).
bool ours(const fs::path& dir, const std::string& token) {
  bool present = false;
  const auto mark = read_mark(dir, present);
  if (present && !mark) return false;
  if (mark && *mark == token) return true;
  if (mark && !std::string_view(token).starts_with(*mark)) return false;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != kExportMark) return false;
  return !ec;
}

std::uintmax_t bytes_under(const fs::path& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->symlink_status(sec).type() == fs::file_type::regular) total += it->file_size(sec);
  }
  return total;
}

enum class Record { Done, Keep };

Record clean(const fs::path& dir, const std::string& token, std::vector<fs::path>& removed) {
  if (!dir.is_absolute() || !dir.filename().native().starts_with(kExportPrefix)) return Record::Done;
  struct stat st {};
  // The destination's folder not there now: a drive that is not plugged in.
  if (::lstat(dir.parent_path().c_str(), &st) != 0) return Record::Keep;
  if (::lstat(dir.c_str(), &st) != 0) return errno == ENOENT ? Record::Done : Record::Keep;
  if (!S_ISDIR(st.st_mode)) return Record::Done;
  if (!ours(dir, token)) {
    base::logging::write("INFO",
                         "left " + dir.string() + " as it is: it is not the folder of the export recorded there");
    return Record::Done;
  }
  const auto size = bytes_under(dir);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) {
    base::logging::write("WARN", "could not remove the folder of an export that did not end, " + dir.string() + ": " +
                                     base::fileio::error_text(ec));
    return Record::Keep;
  }
  base::fileio::sync_folder(dir.parent_path());
  base::logging::write("INFO", "removed the folder of an export that did not end, " + dir.string() + " (" +
                                   std::to_string(size) + " bytes)");
  removed.push_back(dir);
  return Record::Done;
}

}  // namespace

Result<ExportFolder> ExportFolder::make(const fs::path& in, const std::optional<fs::path>& data) {
  std::error_code ec;
  const fs::path folder = fs::absolute(in.empty() ? fs::path(".") : in, ec);
  if (ec) return err(base::fileio::error_text(ec));
  const auto plain = [&]() -> Result<ExportFolder> {
    std::string name = (folder / (std::string(kExportPrefix) + "XXXXXX")).native();
    if (!::mkdtemp(name.data())) return err(os_error_text(errno));
    return ExportFolder(fs::path(std::move(name)), {});
  };
  if (!data) return plain();
  const fs::path records = *data / kExportRecords;
  if (!base::fileio::make_dirs(records)) return plain();
  for (int attempt = 0; attempt < 16; attempt++) {
    const auto token = random_token();
    if (!token) return plain();
    const fs::path dir = folder / (std::string(kExportPrefix) + token->substr(0, kNameChars));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 || errno != ENOENT) continue;
    // Recorded before it is made: a kill at any moment after this leaves a folder that the record
    // names.
    const fs::path record = records / *token;
    if (!base::fileio::replace_file(record, dir.native())) return plain();
    if (::mkdir(dir.c_str(), 0700) != 0) {
      const int e = errno;
      ::unlink(record.c_str());
      if (e == EEXIST) continue;
      return err(os_error_text(e));
    }
    ExportFolder made(dir, record);
    Fd mark(::open((dir / kExportMark).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (mark.get() < 0 || !base::fileio::write_all(mark.get(), token->data(), token->size()))
      return err(os_error_text(errno));
    return made;
  }
  return plain();
}

ExportFolder::ExportFolder(ExportFolder&& o) noexcept
    : dir_(std::exchange(o.dir_, {})), record_(std::exchange(o.record_, {})) {}

ExportFolder::~ExportFolder() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
  if (!ec && !record_.empty()) ::unlink(record_.c_str());
}

std::vector<fs::path> remove_export_leftovers(const fs::path& data) {
  std::vector<fs::path> removed;
  const fs::path records = data / kExportRecords;
  std::error_code ec;
  for (fs::directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    std::error_code sec;
    if (it->symlink_status(sec).type() != fs::file_type::regular) continue;
    // A record still being written when the program stopped: its folder was not made yet.
    if (base::fileio::part_name(name)) {
      ::unlink(it->path().c_str());
      continue;
    }
    if (!token_name(name)) continue;
    auto text = base::fileio::read_file(it->path(), nullptr, 4096);
    if (text && clean(fs::path(*text), name, removed) == Record::Keep) continue;
    ::unlink(it->path().c_str());
  }
  return removed;
}

}  // namespace bundles
