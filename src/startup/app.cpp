/*
 * Builds the state that commands share, runs the context build on a thread of its own, prepares
 * the data folder and reacts when the output window closes. Setup passes the data folder, when
 * there is one, through migration, the removal of leftovers, the scripture engine and the document
 * check, and leaves the resulting notices in the StartNotices that make_managed created. The order
 * matters: migration comes before the steps that read the folder, and leftovers go before anything
 * writes there. Without a data folder those steps are skipped, and setup still returns true.
 */
#include "startup/app.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "listening/listen_state.hpp"
#include "media/backgrounds.hpp"
#include "media/tool.hpp"
#include "models/downloads.hpp"
#include "output/projector.hpp"
#include "output/slides.hpp"
#include "recording/session.hpp"
#include "scripture/scripture.hpp"
#include "songs/catalog.hpp"
#include "startup/stored_files.hpp"

namespace startup {

app::AreaState make_managed() {
  return app::AreaState::with(std::make_shared<listening::ListenState>(listening::ListenState::create()),
                              std::make_shared<scripture::LiveCell>(), std::make_shared<StartNotices>(),
                              std::make_shared<output::slides::OnScreen>(), std::make_shared<models::Downloads>(),
                              std::make_shared<media::backgrounds::Fetches>(), std::make_shared<media::ToolInstall>(),
                              std::make_shared<songs::Config>());
}

namespace {

struct ContextJob {
  const std::function<Result<void>()>* build;
  std::string error;
  bool failed = false;
};

void* context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  pthread_setname_np(pthread_self(), "app-context");
  // An exception that left a thread's start function would end the process, so every failure is
  // turned into the flag and a text in the job, which the waiting thread reports.
  try {
    auto r = (*job->build)();
    if (!r) {
      job->failed = true;
      job->error = r.error();
    }
  } catch (const std::exception& e) {
    job->failed = true;
    job->error = e.what();
  } catch (...) {
    job->failed = true;
    job->error = "unknown error";
  }
  return nullptr;
}

}  // namespace

int build_on_context_thread(const std::function<Result<void>()>& build) {
  // The job lives in this stack frame and the thread writes to it through a pointer, so the join
  // below has to come before job is read or the function returns.
  ContextJob job{&build, {}, false};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  started = started && pthread_attr_setstacksize(&attr, kContextStack) == 0;
  started = started && pthread_create(&thread, &attr, context_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return kFailedStart;
  }
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fprintf(stderr, "error while building the application context: %s\n", job.error.c_str());
    return kFailedStart;
  }
  return 0;
}

std::vector<base::docstore::Aside> build_scripture_engine(const std::optional<std::filesystem::path>& data_dir) {
  std::optional<std::filesystem::path> translations;
  if (data_dir) translations = *data_dir / "translations";
  return scripture::init_engine(translations);
}

bool setup(Context& ctx) {
  // Before any window can start listening or show a slide.
  app::recording_feed::install(&recording::session::subscriber());
  auto dir = ctx.app.data_dir();
  std::optional<std::filesystem::path> data_dir;
  if (dir) {
    data_dir = *dir;
    base::paths::migrate_data_folder(*data_dir);
  }
  base::logging::init_at(data_dir);
  // Nothing writes yet: every unfinished file is a leftover of an earlier run.
  if (data_dir) (void)remove_leftovers(*data_dir);
  auto translations = build_scripture_engine(data_dir);
  if (data_dir) {
    auto notices = check_documents(*data_dir, translations);
    // A context made without StartNotices answers nothing here, and the notices are dropped.
    if (auto kept = ctx.areas.find<StartNotices>()) kept->add(std::move(notices));
  }
  return true;
}

void on_window_event(app::Handle& app, Windows& windows, std::string_view label, WindowEvent event) {
  if (label != "output") return;
  switch (event) {
    case WindowEvent::CloseRequested:
      // The exchange reads and clears the flag in one step, so a repeated close request does not
      // leave fullscreen twice. Because exists is tested first, the flag stays as it is when the
      // window is already gone.
      if (windows.exists("output") && output::projector::FILLED.exchange(false))
        windows.leave_simple_fullscreen("output");
      break;
    case WindowEvent::Destroyed:
      output::projector::on_closed(app);
      break;
  }
}

}  // namespace startup
