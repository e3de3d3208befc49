// The two URI schemes of the web views.
//
// Implements: "orvane" serves the embedded pages (with the fallbacks to the console page for
// paths without a file extension, 404 for any other missing file) with
// the content-security policy as a response header, and the large page data that is not compiled
// in (the verse index, the ONNX Runtime's wasm files) from the folder beside the program, each
// file mapped once and never recompressed; under automation a test folder
// (ORVANE_TEST_PAGES_DIR) stands in for the index, the embedding worker and the stock catalog; "asset" serves files of
// the data folder's "backgrounds" and "media" trees only, after resolving links, with single byte ranges (206/416) so
// that video can seek. Files are read and pages decompressed on the scheme workers; the GTK thread only answers. Leaves
// out: multi-range requests (answered with the whole file), HEAD-only answers.
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/asset_scope.hpp"
#include "base/log.hpp"
#include "base/mime.hpp"
#include "base/paths.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/gtk_thread.hpp"

namespace fs = std::filesystem;

namespace platform {
namespace {

// A closed range that does not end at the end of the file is read into memory; this caps how
// much one such request may ask for (the player asks again for the rest).
constexpr std::uint64_t kClosedRangeCap = 16ull * 1024 * 1024;

void fail(WebKitURISchemeRequest* req, GIOErrorEnum code, const std::string& text) {
  GError* e = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(req, e);
  g_error_free(e);
}

void respond(WebKitURISchemeRequest* req, GInputStream* stream, gint64 length, const char* mime, guint status,
             const char* reason, const std::vector<std::pair<std::string, std::string>>& headers) {
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(resp, mime);
  webkit_uri_scheme_response_set_status(resp, status, reason);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header list replaces the response's own, so it carries the content type as well.
  soup_message_headers_append(h, "Content-Type", mime);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
}

void respond_bytes(WebKitURISchemeRequest* req, std::string body, const char* mime, guint status, const char* reason,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
  const gint64 length = static_cast<gint64>(body.size());
  auto owned = std::make_unique<std::string>(std::move(body));  // handed to the GBytes below
  const char* bytes_data = owned->data();
  const gsize bytes_size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_data, bytes_size, [](gpointer p) { std::unique_ptr<std::string> done(static_cast<std::string*>(p)); },
      owned.release());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  respond(req, stream, length, mime, status, reason, headers);
  g_object_unref(stream);
}

// What a request is answered with, worked out off the GTK thread and sent there.
struct Answer {
  std::optional<std::pair<GIOErrorEnum, std::string>> error;
  std::string body;                // used when there is no stream
  GInputStream* stream = nullptr;  // owned; WebKit reads it asynchronously, never on our thread
  gint64 length = 0;
  std::string mime;
  guint status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer failure(GIOErrorEnum code, std::string text) {
  Answer a;
  a.error.emplace(code, std::move(text));
  return a;
}

void finish(WebKitURISchemeRequest* req, Answer& a) {
  if (a.error) return fail(req, a.error->first, a.error->second);
  if (a.stream) {
    respond(req, a.stream, a.length, a.mime.c_str(), a.status, a.reason.c_str(), a.headers);
    g_object_unref(a.stream);
    return;
  }
  respond_bytes(req, std::move(a.body), a.mime.c_str(), a.status, a.reason.c_str(), a.headers);
}

// Decompressing a page and reading a file take long enough to stop the windows painting, so the
// work runs on the scheme workers and only the answer is given on the GTK thread (WebKit's
// requests belong to it).
void off_gtk(Shell& shell, WebKitURISchemeRequest* req, std::function<Answer()> work) {
  g_object_ref(req);
  const bool queued = shell.scheme_io().post([req, work = std::move(work)] {
    auto answer = std::make_shared<Answer>(work());
    post_to_gtk([req, answer] {
      finish(req, *answer);
      g_object_unref(req);
    });
  });
  if (!queued) {
    fail(req, G_IO_ERROR_CANCELLED, "the program is ending");
    g_object_unref(req);
  }
}

// The folder of page data beside the program.
const fs::path& resource_folder() {
  static const fs::path folder = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path() / std::string(app::pages::kResourceFolder);
  }();
  return folder;
}

// The test folder, only under automation and only when the variable names an absolute folder.
std::optional<fs::path> test_folder(const Shell& shell) {
  if (!shell.automation()) return std::nullopt;
  static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
    const char* v = std::getenv("ORVANE_TEST_PAGES_DIR");
    if (!v || !*v || !fs::path(v).is_absolute()) return std::nullopt;
    return fs::path(v);
  }();
  return folder;
}

// Each data file is mapped once and kept for the life of the program: the 48 MB index is read
// by the page once, and a second fetch costs no copy.
GBytes* mapped(const fs::path& file, std::string& error) {
  static std::mutex lock;
  static std::map<fs::path, GBytes*> files;  // never freed: lives as long as the program
  std::lock_guard hold(lock);
  if (auto it = files.find(file); it != files.end()) return g_bytes_ref(it->second);
  GError* e = nullptr;
  GMappedFile* m = g_mapped_file_new(file.c_str(), FALSE, &e);
  if (!m) {
    error = e ? e->message : "cannot map " + file.string();
    g_clear_error(&e);
    return nullptr;
  }
  GBytes* bytes = g_mapped_file_get_bytes(m);
  g_mapped_file_unref(m);  // the bytes keep the mapping
  files.emplace(file, bytes);
  base::logging::write(
      "INFO", "pages: serving " + file.string() + " (" + std::to_string(g_bytes_get_size(bytes)) + " bytes, mapped)");
  return g_bytes_ref(bytes);
}

Answer not_found() {
  // A status the page's fetch can see, not a load error.
  Answer a;
  a.body = "not found";
  a.mime = "text/plain";
  a.status = 404;
  a.reason = "Not Found";
  a.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-cache"}};
  return a;
}

Answer file_answer(const Shell& shell, const fs::path& file) {
  std::string error;
  GBytes* bytes = mapped(file, error);
  if (!bytes) return failure(G_IO_ERROR_FAILED, error);
  Answer a;
  a.length = static_cast<gint64>(g_bytes_get_size(bytes));
  a.stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  a.mime = std::string(base::mime::content_type(file.native()));
  a.headers = {{"Content-Security-Policy", shell.manifest().content_security_policy},
               {"X-Content-Type-Options", "nosniff"},
               {"Cache-Control", "no-cache"}};
  return a;
}

void page_request(WebKitURISchemeRequest* req, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const char* p = webkit_uri_scheme_request_get_path(req);
  off_gtk(*shell, req, [shell, path = std::string(p ? p : "")]() -> Answer {
    // A file the test folder holds stands in for the built-in one; the others stay as built.
    if (const auto folder = test_folder(*shell))
      if (const auto name = app::pages::test_override_name(path))
        if (const auto file = app::pages::file_below(*folder, *name)) return file_answer(*shell, *file);
    const app::pages::Entry* e = shell->pages().resolve(path);
    if (!e) {
      const auto file = app::pages::file_below(resource_folder(), path);
      return file ? file_answer(*shell, *file) : not_found();
    }
    auto body = app::pages::decompress(*e);
    if (!body) return failure(G_IO_ERROR_FAILED, body.error());
    Answer a;
    a.body = std::move(*body);
    a.mime = std::string(base::mime::content_type(e->path));
    a.headers = {{"Content-Security-Policy", shell->manifest().content_security_policy},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "no-cache"}};
    return a;
  });
}

Answer asset_answer(Shell& shell, std::string_view uri, const std::string& range_header) {
  constexpr std::string_view prefix = "asset://localhost";
  if (!uri.starts_with(prefix)) return failure(G_IO_ERROR_NOT_FOUND, "asset address without localhost");
  std::string_view url_path = uri.substr(prefix.size());
  url_path = url_path.substr(0, url_path.find_first_of("?#"));
  auto requested = app::asset_scope::path_from_url_path(url_path);
  if (!requested) return failure(G_IO_ERROR_INVALID_ARGUMENT, requested.error());
  auto data = base::paths::data_dir_from_env();
  if (!data) return failure(G_IO_ERROR_NOT_FOUND, data.error());
  auto real = app::asset_scope::resolve(*data, *requested, shell.manifest().asset_roots);
  if (!real) return failure(G_IO_ERROR_PERMISSION_DENIED, real.error());

  std::error_code ec;
  const std::uint64_t size = fs::file_size(*real, ec);
  if (ec) return failure(G_IO_ERROR_NOT_FOUND, "asset not found");
  Answer a;
  a.mime = std::string(base::mime::content_type(real->native()));
  const std::string total = std::to_string(size);

  const auto range = app::asset_scope::parse_range(range_header, size);
  a.headers = {{"Accept-Ranges", "bytes"},
               {"Access-Control-Allow-Origin", "*"},
               {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges"},
               {"Content-Security-Policy", "default-src 'none'"}};

  if (std::holds_alternative<app::asset_scope::Unsatisfiable>(range)) {
    a.headers.emplace_back("Content-Range", "bytes */" + total);
    a.status = 416;
    a.reason = "Range Not Satisfiable";
    return a;
  }
  std::uint64_t first = 0, last = size == 0 ? 0 : size - 1;
  const bool partial = std::holds_alternative<app::asset_scope::Range>(range);
  if (partial) {
    const auto r = std::get<app::asset_scope::Range>(range);
    first = r.first;
    last = r.last;
  }

  GFile* file = g_file_new_for_path(real->c_str());
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &error);
  g_object_unref(file);
  if (!stream) {
    std::string text = error ? error->message : "cannot read asset";
    g_clear_error(&error);
    return failure(G_IO_ERROR_FAILED, text);
  }
  if (first > 0 && !g_seekable_seek(G_SEEKABLE(stream), static_cast<goffset>(first), G_SEEK_SET, nullptr, &error)) {
    std::string text = error ? error->message : "cannot seek in asset";
    g_clear_error(&error);
    g_object_unref(stream);
    return failure(G_IO_ERROR_FAILED, text);
  }
  if (partial && last + 1 < size) {
    // A closed range: read exactly those bytes (at most the cap) and answer from memory.
    last = std::min(last, first + kClosedRangeCap - 1);
    std::string body(last - first + 1, '\0');
    gsize got = 0;
    const gboolean ok =
        g_input_stream_read_all(G_INPUT_STREAM(stream), body.data(), body.size(), &got, nullptr, &error);
    g_object_unref(stream);
    if (!ok || got != body.size()) {
      g_clear_error(&error);
      return failure(G_IO_ERROR_FAILED, "cannot read asset");
    }
    a.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total);
    a.body = std::move(body);
    a.status = 206;
    a.reason = "Partial Content";
    return a;
  }
  if (partial)
    a.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total);
  a.stream = G_INPUT_STREAM(stream);
  a.length = static_cast<gint64>(size - first);
  a.status = partial ? 206 : 200;
  a.reason = partial ? "Partial Content" : "OK";
  return a;
}

void asset_request(WebKitURISchemeRequest* req, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  std::string uri = webkit_uri_scheme_request_get_uri(req);
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(req);
  const char* range_header = in ? soup_message_headers_get_one(in, "Range") : nullptr;
  off_gtk(*shell, req, [shell, uri = std::move(uri), range = std::string(range_header ? range_header : "")] {
    return asset_answer(*shell, uri, range);
  });
}

}  // namespace

void register_schemes(Shell& shell, WebKitWebContext* ctx) {
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  for (const char* scheme : {"orvane", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);
  }
  webkit_web_context_register_uri_scheme(ctx, "orvane", page_request, &shell, nullptr);
  webkit_web_context_register_uri_scheme(ctx, std::string(app::asset_scope::kScheme).c_str(), asset_request, &shell,
                                         nullptr);
}

}  // namespace platform
