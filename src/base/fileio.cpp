/*
 * Reads whole files and writes or replaces them, turning errno into text for the caller. A
 * replacement runs in a fixed order: the data goes to a sibling file and is fsynced, an existing
 * target may be copied to a backup, the sibling is renamed over the target, and the folder is
 * flushed. Raw writes share one loop that finishes what a short write left over. Errno is read
 * before a later call can overwrite it.
 */
#include "base/fileio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.hpp"

namespace fs = std::filesystem;

namespace base::fileio {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string error_text(const std::error_code& ec) {
  // On Linux both categories carry errno values, which strerror understands. Another category has
  // its own numbering, so its own message is used.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

Result<std::string> read_file(const fs::path& p, bool* missing, std::size_t limit, bool* too_large) {
  if (missing) *missing = false;
  if (too_large) *too_large = false;
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (missing) *missing = e == ENOENT;
    return err(os_error_text(e));
  }
  std::string out;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because the close below may change errno.
      const int e = errno;
      ::close(fd);
      return err(os_error_text(e));
    }
    if (n == 0) break;
    // out.size() stays at or below limit, so the subtraction cannot wrap. With a limit of 100000,
    // a first read of 65536 leaves 34464; a next read of 40000 is refused, while a file of exactly
    // 100000 bytes passes.
    if (static_cast<std::size_t>(n) > limit - out.size()) {
      ::close(fd);
      if (too_large) *too_large = true;
      return err("larger than " + std::to_string(limit) + " bytes");
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

// Goes on after short writes and EINTR; a write that makes no progress counts as a full disk.
template <class Op>
bool write_loop(const void* data, std::size_t len, Op op) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < len) {
    // If 4 of 10 bytes were written, the next call gets p + 4, length 6 and done 4.
    const ssize_t w = op(p + done, len - done, done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      // A write that returns 0 sets no errno, yet callers build their error text from it.
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

bool write_all(int fd, const void* data, std::size_t len) {
  return write_loop(data, len, [fd](const void* p, std::size_t n, std::size_t) { return ::write(fd, p, n); });
}

bool pwrite_all(int fd, const void* data, std::size_t len, long long offset) {
  return write_loop(data, len, [fd, offset](const void* p, std::size_t n, std::size_t done) {
    // pwrite leaves the descriptor's position alone, so the progress has to be added here: offset
    // 100 with 4 bytes done goes on at 104.
    return ::pwrite(fd, p, n, static_cast<off_t>(offset + static_cast<long long>(done)));
  });
}

namespace {

Result<void> write_fd(int fd, std::string_view data) {
  if (!write_all(fd, data.data(), data.size())) return err(os_error_text(errno));
  if (::fsync(fd) != 0) return err(os_error_text(errno));
  return {};
}

}  // namespace

Result<void> write_file(const fs::path& p, std::string_view data, unsigned mode) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode ? static_cast<mode_t>(mode) : 0666);
  if (fd < 0) return err(os_error_text(errno));
  Result<void> r;
  // open applies its mode just to a file it creates, and less the umask; fchmod covers an existing
  // file and restores the masked bits, before any data is written.
  if (mode && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) r = err(os_error_text(errno));
  if (r) r = write_fd(fd, data);
  // close stands first in the condition so that it runs even after a failure; the earlier error
  // then wins.
  if (::close(fd) != 0 && r.ok()) return err(os_error_text(errno));
  return r;
}

Result<void> replace_file(const fs::path& target, std::string_view data) {
  return replace_file(target, part_sibling(target), data);
}

Result<void> replace_file(const fs::path& target, const fs::path& tmp, std::string_view data, const fs::path& backup,
                          unsigned mode) {
  if (auto r = write_file(tmp, data, mode); !r) {
    // A torn sibling is of no use; unlink never takes a folder that happens to have its name.
    (void)::unlink(tmp.c_str());
    return r;
  }
  if (!backup.empty()) {
    std::error_code ec;
    if (fs::exists(target, ec)) {
      // A copy cut short (a kill, a full disk) must never stand as the backup: it goes to a
      // sibling first and replaces the backup whole.
      const fs::path part = part_sibling(backup);
      bool copied = fs::copy_file(target, part, fs::copy_options::overwrite_existing, ec);
      if (copied) {
        // If the time cannot be read or set, the backup is still put in place, with the copy's own
        // time.
        const auto when = fs::last_write_time(target, ec);
        if (!ec) fs::last_write_time(part, when, ec);
        copied = ::rename(part.c_str(), backup.c_str()) == 0;
      }
      if (!copied) (void)::unlink(part.c_str());
    }
  }
  return rename_durable(tmp, target);
}

void sync_folder(const fs::path& dir) {
  // A bare file name has an empty parent path, which means the working folder.
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

Result<void> rename_durable(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return err(os_error_text(errno));
  // The rename itself is durable only once the folder is flushed.
  sync_folder(to.parent_path());
  return {};
}

fs::path part_sibling(const fs::path& target) {
  // Appending keeps the old extension and the folder: "a.json" gives "a.json.part" beside it, so
  // the rename need not cross file systems.
  fs::path p = target;
  p += ".part";
  return p;
}

bool part_name(std::string_view name) { return name.size() > 5 && name.ends_with(".part"); }

std::vector<std::string> remove_unfinished(const fs::path& folder, bool (*unfinished)(std::string_view name)) {
  std::vector<std::string> removed;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!unfinished(name)) continue;
    // A separate code, so that trouble with one entry does not end the loop, which stops on ec.
    std::error_code sec;
    if (it->symlink_status(sec).type() != fs::file_type::regular) continue;
    const auto size = it->file_size(sec);
    if (::unlink(it->path().c_str()) != 0) continue;
    base::logging::write("INFO", "removed an unfinished file " + it->path().string() + " (" +
                                     std::to_string(sec ? 0 : size) + " bytes)");
    removed.push_back(name);
  }
  if (!removed.empty()) sync_folder(folder);
  return removed;
}

Result<void> make_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  // The return value is no test: it is false for a folder that already exists, too.
  if (ec) return err(error_text(ec));
  return {};
}

}  // namespace base::fileio
