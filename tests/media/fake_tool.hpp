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
#include "support/loopback_http.hpp"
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

// A loopback server that answers from a table of paths, counting requests, with an optional
// pause per request (so concurrent callers overlap).
class TableServer {
 public:
  struct Answer {
    Answer(int s = 200, std::string b = {}, std::string t = "application/octet-stream", std::string loc = {})
        : status(s), body(std::move(b)), type(std::move(t)), location(std::move(loc)) {}
    int status;
    std::string body;
    std::string type;
    std::string location;  // a redirect's target
  };
  TableServer() {
    server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Answer a;
      {
        std::lock_guard l(m_);
        ++hits_[req.path];
        auto it = answers_.find(req.path);
        if (it == answers_.end()) {
          res.status = 404;
          return;
        }
        a = it->second;
      }
      std::this_thread::sleep_for(pause);
      res.status = a.status;
      if (!a.location.empty()) res.set_header("Location", a.location);
      res.set_content(a.body, a.type);
    });
    server_.start();
  }
  void set(const std::string& path, Answer a) {
    std::lock_guard l(m_);
    answers_[path] = std::move(a);
  }
  int hits(const std::string& path) const {
    std::lock_guard l(m_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }
  int total() const {
    std::lock_guard l(m_);
    int n = 0;
    for (const auto& [p, h] : hits_) n += h;
    return n;
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  std::chrono::milliseconds pause{0};

 private:
  mutable std::mutex m_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
  LoopbackHttp server_;
};

}  // namespace testing_support
