// The service recording: one folder per listening run under the data folder's "sessions" folder,
// holding the audio, the transcript, slide and verse line logs and the closing files. One recording is
// open at most; the feeding operations do nothing while none is open, so callers never check.
// Locks: COMPRESSING (the audio-compression lock) before SESSION (the recording lock); only
// recording::session::start holds both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/recording_feed.hpp"
#include "app/services.hpp"
#include "base/result.hpp"
#include "recording/compress.hpp"
#include "recording/wav.hpp"

namespace recording {

struct SessionReq {
  std::string name;                             // recording name as sent ("session" when none)
  std::optional<std::string> continue_session;  // folder of an earlier recording to continue
};

// The data folder's "sessions" folder; none when the data folder cannot be named.
std::optional<std::filesystem::path> sessions_root(const app::Handle& app);

// Opens the recording for a listening run that starts at sample position `clock`; reports the
// outcome itself through "session-dir" or "listen-status". The recording's waits and slide times
// follow `time`; the media converter is started through `processes`.
void begin_session(app::Handle& app, std::shared_ptr<app::Clock> time, std::shared_ptr<app::Processes> processes,
                   std::uint64_t clock, const SessionReq& req);

}  // namespace recording

namespace recording::session {

// Told once per recording when its audio can no longer be written as it should (a failed or
// short write, or the longest length a WAV file can hold). Called on the writer thread.
using Reporter = std::function<void(const std::string& text)>;

// Opens a recording in `root` (closing one still open first): a new folder from `name`, or the
// folder to continue when it is an earlier recording. Answers the folder or an error text. The
// writer's waits, the stop's bounded wait and slide times follow `time` (none: the system clock).
// The recording is compressed with `converter` when it closes (none: it stays "audio.wav"), and
// a compressed folder to continue is reopened with it. Continuing a folder whose earlier writer
// has not finished yet (its stop gave up waiting) waits until it has, so that its compression
// never takes the audio this run appends.
Result<std::filesystem::path> start(const std::filesystem::path& root, const std::string& name, std::uint64_t clock,
                                    const std::optional<std::string>& continue_dir, Reporter report = {},
                                    std::shared_ptr<app::Clock> time = {}, Converter converter = {});

// One block of 16 kHz mono samples as captured.
void audio(const std::vector<float>& block);
// One final transcript text at a sample position on the sample clock.
void transcript(std::uint64_t position, const std::string& text);
// One slide as broadcast.
void slide(const std::string& kind, const std::string& title, const std::string& body, const std::string& sub);
// The three above as the live program's subscriber, which start-up installs.
app::recording_feed::Subscriber& subscriber();
// One entry of the console's list of the verses shown (the verses it names in "verses.md"), kept
// in "verses.jsonl" so that a recording continued after a restart lists the same verses.
void verse(const std::string& label, const std::string& translation, const std::string& text);
// The folder of the open recording; none while none is open.
std::optional<std::filesystem::path> open_dir();
// Closes the open recording (writing "summary.md" when a summary is given) and answers its folder;
// waits a bounded time for the writer.
std::optional<std::filesystem::path> stop(const std::optional<std::string>& summary);

// The folder name for a recording name: ASCII letters, digits, "_" and "-", at most 64, else
// "session".
std::string safe_name(const std::string& name);

// The canonical `candidate` when it is a folder directly inside `root` (links resolved).
std::optional<std::filesystem::path> session_child(const std::filesystem::path& root,
                                                   const std::filesystem::path& candidate);

// "transcript.txt" from "transcript.jsonl" in `dir` (nothing when there is no line log).
Result<void> write_transcript_txt(const std::filesystem::path& dir);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);

// Waits until the writer of the recording in `dir` has ended, its compression included (a stop
// leaves that running behind it); with no folder, until every writer has. Never called holding
// COMPRESSING: a writer needs it to finish.
void wait_written(const std::optional<std::filesystem::path>& dir = std::nullopt);

// The audio-compression lock (COMPRESSING): held by recording::session::start while it opens a recording and
// by a writer from before its acknowledgement until its compression has ended.
std::mutex& compression_lock();

// Writes one of the console's own files ("verses.md", "summary.md") into a recording folder. A
// "summary.md" written here is never replaced by the one of a stop that was issued before it,
// even when that stop's writer comes late.
Result<void> write_console_file(const std::filesystem::path& dir, const std::string& name, const std::string& content);

}  // namespace recording::session
