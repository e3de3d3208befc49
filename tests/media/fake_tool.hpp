// A stand-in for the video tool: a small shell script that logs every call's arguments (NUL
// between them, \1 after each call) to "args.log" beside itself, answers "--version" and "-U" as
// the real one does, and runs the body a test gives it for everything else.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

inline std::string fake_tool_script(const std::string& body, int version_exit = 0) {
  return "#!/bin/sh\n"
         "d=$(dirname \"$0\")\n"
         "{ for a in \"$@\"; do printf '%s\\000' \"$a\"; done; printf '\\001'; } >> \"$d/args.log\"\n"
         "if [ \"$1\" = \"--version\" ]; then echo 2025.01.01; exit " +
         std::to_string(version_exit) +
         "; fi\n"
         "if [ \"$1\" = \"-U\" ]; then echo 'yt-dlp is up to date'; exit 0; fi\n" +
         body + "\n";
}

inline void write_tool(const std::filesystem::path& p, const std::string& script) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << script;
  ::chmod(p.c_str(), 0755);
}

// Every logged call, each its list of arguments.
inline std::vector<std::vector<std::string>> tool_calls(const std::filesystem::path& tools) {
  std::vector<std::vector<std::string>> calls;
  const std::string log = slurp(tools / "args.log");
  std::vector<std::string> cur;
  std::string arg;
  for (char c : log) {
    if (c == '\0') {
      cur.push_back(arg);
      arg.clear();
    } else if (c == '\1') {
      calls.push_back(cur);
      cur.clear();
    } else {
      arg += c;
    }
  }
  return calls;
}

// An HTTP client that answers from a table, counting requests, with an optional pause per request
// (so concurrent callers overlap).
class TableHttp : public app::Http {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };
  void set(const std::string& url, Answer a) {
    std::lock_guard l(m_);
    answers_[url] = std::move(a);
  }
  int hits(const std::string& url) const {
    std::lock_guard l(m_);
    auto it = hits_.find(url);
    return it == hits_.end() ? 0 : it->second;
  }
  int total() const {
    std::lock_guard l(m_);
    int n = 0;
    for (const auto& [u, h] : hits_) n += h;
    return n;
  }
  std::chrono::milliseconds pause{0};

  Result<app::HttpResponse> send(const app::HttpRequest& req) override {
    Answer a;
    {
      std::lock_guard l(m_);
      ++hits_[req.url];
      auto it = answers_.find(req.url);
      if (it == answers_.end()) return err("Could not resolve host");
      a = it->second;
    }
    std::this_thread::sleep_for(pause);
    app::HttpResponse r;
    r.status = a.status;
    if (req.on_body) {
      for (std::size_t at = 0; at < a.body.size(); at += 4096)
        if (!req.on_body(std::string_view(a.body).substr(at, 4096))) return err("cancelled");
    } else {
      r.body = a.body;
    }
    return r;
  }

 private:
  mutable std::mutex m_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
};

}  // namespace testing_support
