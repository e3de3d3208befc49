/*
 * Runs the video tool as a child process to search, preview and download, and turns its output
 * into records, events and a stored media item. The functions that build argument lists and read
 * JSON take plain values, while the youtube_* functions get a working tool from ytdlp(), start it
 * through run_tool and pass the answer on. Search and preview block until the tool ends; a
 * download is checked by the caller, then carried out on a worker thread that reports through
 * events. One stamp ties a download together: it names the output file, lets pick_download find it
 * and becomes the stored item's id.
 */
#include "media/youtube.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "media/events.hpp"
#include "media/ffmpeg.hpp"
#include "media/run.hpp"
#include "media/store.hpp"
#include "media/tool.hpp"

namespace fs = std::filesystem;

namespace media {

namespace {

// Plain ASCII ranges instead of isalnum: the locale has no say, and a negative char from a UTF-8
// byte simply fails the comparisons.
bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The error of a failed search or preview: the tool's last line of standard error.
std::string failure_text(const RunResult& run, const char* fallback, std::chrono::seconds limit) {
  // The tool's own words win even when the run timed out. Only a standard error without a usable
  // line leads to the fallback, for instance "search failed (no answer within 60 s)".
  std::string line = last_line(base::text::to_valid_utf8(run.err));
  if (!line.empty()) return line;
  if (run.timed_out) return std::string(fallback) + " (no answer within " + std::to_string(limit.count()) + " s)";
  return fallback;
}

// The size is tested first, so an oversized answer gets its own message and is not parsed. A parse
// exception becomes an error result, so callers deal with one kind of failure.
Result<Json> parse_output(const RunResult& run) {
  if (run.too_large) return err("the video tool's answer is too large");
  try {
    return Json::parse(run.out);
  } catch (const Json::exception& e) {
    return err(e.what());
  }
}

}  // namespace

// The check an id passes before it goes into a watch or thumbnail address. None of the accepted
// characters needs escaping there or can begin another path part or query field.
bool video_id_ok(std::string_view id) {
  if (id.size() != 11) return false;
  for (char c : id)
    if (!id_char(c)) return false;
  return true;
}

// Neither checks nor escapes the id: the caller must have put it through video_id_ok.
std::string watch_url(std::string_view id, const Settings& s) {
  return "https://" + s.watch_host + "/watch?v=" + std::string(id);
}

// "-J" asks for one JSON document, whose "entries" search_hits reads; "--flat-playlist" lists the
// hits without opening each video, and the 24 caps their number. "--ignore-config" keeps a
// configuration file on the machine from changing the output.
std::vector<std::string> search_args(std::string_view trimmed_query) {
  // "ytsearch24:" in front keeps the query one argument that can never be read as an option.
  return {"--flat-playlist", "-J", "--no-warnings", "--ignore-config", "ytsearch24:" + std::string(trimmed_query)};
}

// With "-J" the tool describes the streams and downloads nothing. The selector asks for separate
// video and audio, which come back as the "requested_formats" that preview_of reads. A socket may
// wait 15 s, within the 45 s kPreviewLimit gives the whole run.
std::vector<std::string> preview_args(std::string_view id, const Settings& s) {
  return {"-J",
          "--no-warnings",
          "--ignore-config",
          "--no-playlist",
          "--socket-timeout",
          "15",
          "-f",
          std::string(kPreviewSelector),
          watch_url(id, s)};
}

std::vector<std::string> download_args(std::string_view stamp, std::string_view id, std::string_view kind,
                                       const std::optional<fs::path>& ffmpeg, const Settings& s) {
  // "--newline" and the progress template work with progress_percent: each update is a line of its
  // own holding just the percentage, since "download:" names the template's kind and is not
  // printed. The output name is relative, so the file lands in the folder the tool runs in;
  // download() hands that folder to run_tool and later searches it for the same stamp.
  std::vector<std::string> a = {"--no-playlist",
                                "--no-warnings",
                                "--ignore-config",
                                "--newline",
                                "--no-mtime",
                                "--match-filter",
                                "!is_live",
                                "--progress-template",
                                "download:%(progress._percent_str)s",
                                "-o",
                                std::string(stamp) + ".%(ext)s"};
  // Audio is one stream and needs no merge, so it is decided before ffmpeg is looked at. Joining
  // separate video and audio needs ffmpeg; without it the selector is limited to formats that
  // already hold both.
  if (kind == "audio") {
    a.insert(a.end(), {"-f", std::string(kAudioSelector)});
  } else if (ffmpeg) {
    a.insert(a.end(), {"-f", std::string(kMergeSelector), "--merge-output-format", "mp4", "--ffmpeg-location",
                       ffmpeg->string()});
  } else {
    a.insert(a.end(), {"-f", std::string(kSingleSelector)});
  }
  a.push_back(watch_url(id, s));
  return a;
}

// An entry that does not fit is skipped and the rest are kept in the tool's order, so one odd hit
// does not cost the whole search. A document without an "entries" array gives an empty list, not
// an error.
std::vector<YtResult> search_hits(const Json& doc, const Settings& s) {
  std::vector<YtResult> out;
  if (!doc.is_object()) return out;
  auto entries = doc.find("entries");
  if (entries == doc.end() || !entries->is_array()) return out;
  const std::string& thumbs = s.thumbnail_host;
  for (const auto& e : *entries) {
    if (!e.is_object()) continue;
    auto id = e.find("id");
    if (id == e.end() || !id->is_string() || id->get_ref<const std::string&>().size() != 11) continue;
    // The id becomes part of an address: one that is not an id is passed over.
    const std::string& vid = id->get_ref<const std::string&>();
    if (!video_id_ok(vid)) continue;
    // A missing or null "live_status" keeps the entry; just the two named values drop it, so a
    // finished broadcast stays.
    if (auto live = e.find("live_status");
        live != e.end() && live->is_string() && (*live == "is_live" || *live == "is_upcoming"))
      continue;
    auto duration = e.find("duration");
    // A missing or null length drops the entry, but one of another type keeps it: 212 gives
    // duration_s 212, while the text "3:32" leaves duration_s empty.
    if (duration == e.end() || duration->is_null()) continue;
    // Null or a value that is not a string counts as absent, so the channel falls back to the
    // uploader and then to "".
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = e.find(key);
      if (it != e.end() && it->is_string()) return it->get<std::string>();
      return std::nullopt;
    };
    YtResult r;
    r.id = vid;
    r.title = text("title").value_or("");
    r.channel = text("channel").value_or(text("uploader").value_or(""));
    if (duration->is_number()) r.duration_s = duration->get<double>();
    r.thumbnail = "https://" + thumbs + "/vi/" + vid + "/mqdefault.jpg";
    out.push_back(std::move(r));
  }
  return out;
}

Json search_results(const Json& doc, const Settings& s) { return app::commands::json_of(search_hits(doc, s)); }

// Gathers streams from two independent places, a manifest in "formats" and the chosen pair in
// "requested_formats", and returns whatever both gave. Audio alone is not playable here: without a
// manifest or a video address the result is an error.
Result<YtPreview> preview_of(const Json& doc) {
  std::optional<std::string> hls, video, audio;
  if (doc.is_object()) {
    if (auto f = doc.find("formats"); f != doc.end() && f->is_array()) {
      for (const auto& fmt : *f) {
        if (!fmt.is_object()) continue;
        auto m = fmt.find("manifest_url");
        if (m == fmt.end() || !m->is_string()) continue;
        const auto& url = m->get_ref<const std::string&>();
        // The first match in the tool's order wins. Manifests of another kind, such as an ".mpd"
        // address without "hls" in it, are passed over.
        if (url.find(".m3u8") != std::string::npos || url.find("hls") != std::string::npos) {
          hls = url;
          break;
        }
      }
    }
    if (auto rf = doc.find("requested_formats"); rf != doc.end() && rf->is_array()) {
      // The flags record that a format was seen, not that it had an address: a first video format
      // without "url" leaves video empty, and a later one does not replace it. A format holding
      // both picture and sound fills the video slot only.
      bool seen_video = false, seen_audio = false;
      for (const auto& fmt : *rf) {
        if (!fmt.is_object()) continue;
        auto vc = fmt.find("vcodec");
        const bool has_video = vc != fmt.end() && vc->is_string() && *vc != "none";
        auto url = fmt.find("url");
        std::optional<std::string> value;
        if (url != fmt.end() && url->is_string()) value = url->get<std::string>();
        if (has_video && !seen_video) {
          video = value;
          seen_video = true;
        } else if (!has_video && !seen_audio) {
          audio = value;
          seen_audio = true;
        }
      }
    }
  }
  if (!hls && !video) return err("YouTube gave no playable stream for this video.");
  return YtPreview{hls, video, audio};
}

Result<Json> preview_streams(const Json& doc) {
  auto r = preview_of(doc);
  if (!r) return err(r.error());
  return app::commands::json_of(*r);
}

// "  42.5%" is trimmed to "42.5%", loses its sign and is read as 42.5; the second trim also lets
// "42.5 %" through.
std::optional<double> progress_percent(std::string_view line) {
  line = base::text::trim(line);
  while (!line.empty() && line.back() == '%') line.remove_suffix(1);
  line = base::text::trim(line);
  if (line.empty()) return std::nullopt;
  double v = 0;
  // from_chars ignores the locale and must use up the whole text, so "42.5x" is refused instead of
  // being read as 42.5.
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
  if (ec != std::errc() || end != line.data() + line.size()) return std::nullopt;
  // from_chars accepts "nan" and "inf". A NaN would slip past both range comparisons, hence the
  // separate isfinite test.
  if (!std::isfinite(v) || v < 0 || v > 100) return std::nullopt;
  return v;
}

// Returns a file name, not a path. An error while reading the folder ends the scan without a
// throw, and the best name found so far is the answer.
std::optional<std::string> pick_download(const fs::path& folder, std::string_view stamp) {
  const std::string prefix = std::string(stamp) + ".";
  std::optional<std::string> best;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = base::text::to_valid_utf8(it->path().filename().native());
    if (!name.starts_with(prefix) || name.ends_with(".part") || name.ends_with(".ytdl")) continue;
    // Every dot-separated piece but the extension: an "f" and a format number marks an
    // intermediate stream, whatever the extension is (".flac" is a result, ".f140.m4a" is not).
    std::string_view rest = std::string_view(name).substr(prefix.size());
    // Nothing after the stamp's dot counts as intermediate too. With the stamp S, "S.f137.mp4"
    // gives the piece "f137" and is skipped, "S.mp4" has no further dot and is kept, and a lone
    // "f" is not enough without digits.
    bool intermediate = rest.empty();
    for (std::size_t dot; !intermediate && (dot = rest.find('.')) != std::string_view::npos;
         rest.remove_prefix(dot + 1)) {
      std::string_view piece = rest.substr(0, dot);
      intermediate = piece.size() > 1 && piece[0] == 'f' &&
                     piece.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
    }
    if (intermediate) continue;
    // Folder order is unspecified, so the smallest name is taken to make the choice repeatable.
    if (!best || name < *best) best = name;
  }
  return best;
}

// A blank query answers with an empty list before ytdlp() is asked, so it cannot set off a fetch
// of the tool. The exit status is looked at before the output is parsed.
Result<std::vector<YtResult>> youtube_search(Context& ctx, const std::string& query) {
  const std::string q(base::text::trim(query));
  if (q.empty()) return std::vector<YtResult>{};
  auto tool = ytdlp(ctx);
  if (!tool) return err(tool.error());
  std::vector<std::string> argv = {tool->string()};
  for (auto& a : search_args(q)) argv.push_back(std::move(a));
  RunLimits limits;
  limits.total = kSearchLimit;
  auto run = run_tool(*ctx.services.processes, *ctx.services.clock, argv, limits);
  if (!run) return err(run.error());
  if (!run->status.success()) return err(failure_text(*run, "search failed", kSearchLimit));
  auto doc = parse_output(*run);
  if (!doc) return err(doc.error());
  return search_hits(*doc, settings(ctx.app));
}

Result<YtPreview> youtube_preview_url(Context& ctx, const std::string& video_id) {
  // Checked first, so a bad id costs neither a fetch nor a run of the tool.
  if (!video_id_ok(video_id)) return err("bad video id");
  auto tool = ytdlp(ctx);
  if (!tool) return err(tool.error());
  std::vector<std::string> argv = {tool->string()};
  for (auto& a : preview_args(video_id, settings(ctx.app))) argv.push_back(std::move(a));
  RunLimits limits;
  limits.total = kPreviewLimit;
  auto run = run_tool(*ctx.services.processes, *ctx.services.clock, argv, limits);
  if (!run) return err(run.error());
  if (!run->status.success()) return err(failure_text(*run, "preview failed", kPreviewLimit));
  auto doc = parse_output(*run);
  if (!doc) return err(doc.error());
  return preview_of(*doc);
}

namespace {

// The worker's steps in order: tool, folder, run, find the file, add the item. The item is added
// last, so a failed or stopped run leaves no entry that points at a missing file.
Result<void> download(Context& ctx, const std::string& id, const std::string& folder, const std::string& title,
                      const std::string& channel, std::stop_token stop) {
  auto tool = ytdlp(ctx);
  if (!tool) return err(tool.error());
  auto media = media_dir(ctx.app);
  if (!media) return err(media.error());
  const fs::path target = *media / folder;
  if (auto r = base::fileio::make_dirs(target); !r) return err(r.error());
  const std::string stamp = new_id(*ctx.services.clock);
  const std::string kind = folder_kind(folder);
  const auto converter = ffmpeg(ctx.app);

  std::vector<std::string> argv = {tool->string()};
  for (auto& a : download_args(stamp, id, kind, converter, settings(ctx.app))) argv.push_back(std::move(a));
  RunLimits limits;
  // There is a limit on silence but none on total time, so a long download may go on while output
  // keeps coming. The stop token lets the worker's stop request reach the running tool.
  limits.idle = kDownloadIdleLimit;
  limits.stop = std::move(stop);
  auto on_line = [&](std::string_view line) {
    // A line that is not text is passed over; the stream is still read to its end, so the tool
    // never blocks on a full pipe.
    if (!base::text::valid_utf8(line)) return;
    // Lines that are not a percentage send nothing. The id goes along so that a listener can tell
    // parallel downloads apart.
    if (auto pct = progress_percent(line)) app::emit(ctx.app, kMediaProgress, MediaProgress{id, pct, std::nullopt});
  };
  auto run = run_tool(*ctx.services.processes, *ctx.services.clock, argv, limits, target, on_line);
  if (!run) return err(run.error());
  if (!run->status.success()) {
    // Standard error that is not valid UTF-8 is dropped whole, and the messages below take over. A
    // line with "ERROR" comes first because it tells more than the time-out or the general text.
    const std::string text = base::text::valid_utf8(run->err) ? run->err : std::string();
    if (auto line = last_line_with(text, "ERROR")) return err(*line);
    if (run->timed_out)
      return err("download stopped: nothing came from the video tool for " +
                 std::to_string(kDownloadIdleLimit.count()) + " min");
    return err("download failed");
  }
  // A successful exit does not prove that there is a file: the "!is_live" filter can pass a video
  // over without an error.
  auto file = pick_download(target, stamp);
  if (!file) return err("the download finished but no file was found");

  MediaItem item;
  item.id = stamp;
  item.folder = folder;
  item.kind = kind;
  const std::string trimmed(base::text::trim(title));
  // A title of nothing but white space is replaced by the video id, so the item is not left
  // nameless.
  item.title = trimmed.empty() ? id : trimmed;
  item.file = *file;
  item.youtube_id = id;
  if (!channel.empty()) item.channel = channel;
  item.added = now(*ctx.services.clock);
  auto added = add(*media, std::move(item));
  if (!added) return err(added.error());
  return {};
}

struct QueryArg {
  std::string query;
  static constexpr auto fields() { return std::tuple{app::commands::field("query", &QueryArg::query)}; }
};
// The quoted name is the key paired with the member, so it has to match what the pages send even
// if the member is renamed.
struct VideoArg {
  std::string videoId;
  static constexpr auto fields() { return std::tuple{app::commands::field("videoId", &VideoArg::videoId)}; }
};
struct DownloadArgs {
  std::string videoId, folder, title, channel;
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("videoId", &DownloadArgs::videoId), field("folder", &DownloadArgs::folder),
                      field("title", &DownloadArgs::title), field("channel", &DownloadArgs::channel)};
  }
};

}  // namespace

// Takes the context by value because the worker outlives the call that started it. A
// std::exception is turned into an ordinary error, so the closing event still goes out and the
// pages are not left waiting.
void run_download(Context ctx, const std::string& video_id, const std::string& folder, const std::string& title,
                  const std::string& channel, std::stop_token stop) {
  Result<void> r;
  try {
    r = download(ctx, video_id, folder, title, channel, std::move(stop));
  } catch (const std::exception& e) {
    r = err(e.what());
  }
  if (!r) base::logging::write("ERROR", "YouTube download failed (" + video_id + "): " + r.error());
  std::optional<std::string> error;
  if (!r) error = r.error();
  app::emit(ctx.app, kMediaDone, MediaDone{error, video_id, r.ok()});
}

// Returns once the worker is started, so success here does not mean the video was downloaded;
// later failures arrive with the closing event. Folder and id are checked before the thread
// exists, which lets the caller get those errors directly.
Result<void> youtube_download(Context& ctx, const std::string& video_id, const std::string& folder,
                              const std::string& title, const std::string& channel) {
  if (auto ok = folder_ok(folder); !ok) return err(ok.error());
  if (!video_id_ok(video_id)) return err("not a YouTube video id");
  const bool started =
      base::worker::spawn("yt-download", [copy = ctx, video_id, folder, title, channel](std::stop_token stop) {
        run_download(copy, video_id, folder, title, channel, std::move(stop));
      });
  if (!started) return err("The download could not be started (no thread).");
  return {};
}

void register_youtube_commands(app::commands::Table& t) {
  using app::commands::Runs;
  t.record<YtResult>();
  t.record<YtPreview>();
  t.record<MediaProgress>();
  t.record<MediaDone>();
  t.event(kMediaProgress);
  t.event(kMediaDone);
  // Search and preview wait for the tool and therefore run on the pool. The download command only
  // checks and starts a thread, so it can run on the main one.
  t.add("youtube_search", Runs::AsyncPool, [](Context& c, const QueryArg& a) { return youtube_search(c, a.query); });
  t.add("youtube_preview_url", Runs::AsyncPool,
        [](Context& c, const VideoArg& a) { return youtube_preview_url(c, a.videoId); });
  t.add("youtube_download", Runs::Main,
        [](Context& c, const DownloadArgs& a) { return youtube_download(c, a.videoId, a.folder, a.title, a.channel); });
}

}  // namespace media
