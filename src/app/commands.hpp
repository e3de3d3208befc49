// The command layer: the table of named commands with their argument kinds and the thread each
// runs on, argument decoding, and the dispatcher the shell hands every page call to. A body is a
// plain function from the decoded arguments to a JSON value or an error text, so every command is
// testable without a window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/worker.hpp"

namespace app::commands {

// Wire kinds of a keyed argument. Opt* kinds accept an absent key or null (decoded as null).
enum class Arg { Text, OptText, Bool, OptBool, Count, OptU32, Texts, VerseHit };

// main: on the serial command thread, one at a time in call order; async: on the async runtime;
// async_pool: on the runtime's blocking pool (network, child processes, downloads), never holding
// an async thread.
enum class Runs { Main, Async, AsyncPool };

struct ArgSpec {
  std::string key;
  Arg kind;
};

// `args` is an object holding exactly the declared keys in declared order, already checked.
using Body = std::function<Result<Json>(Context&, const Json& args)>;

struct Command {
  std::string name;
  Runs runs;
  std::vector<ArgSpec> args;
  Body body;
};

class Table {
 public:
  void add(Command c);
  const Command* find(std::string_view name) const;  // exact, case-sensitive
  const std::vector<Command>& all() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

// Every command of the program, as registered by the modules.
Table build_table();

// Decodes the raw argument object against the command's declaration. The first failing argument
// in declaration order is reported, with a message naming the command and the key.
Result<Json> decode_args(const Command& command, const Json& raw);

std::string not_found_message(std::string_view name);

// Main commands run one at a time, in the order they were invoked, on one serial command thread
// (never on the GTK thread, which must keep painting whatever a command does); async ones on the
// async pool, async_pool ones on the blocking pool. Every thread is a registered worker, so the
// program's end stops and waits for them within its bound.
class Dispatcher {
 public:
  using Reply = std::function<void(Result<Json>)>;

  Dispatcher(Table table, Context& ctx, unsigned async_threads = 4, unsigned blocking_threads = 8);
  ~Dispatcher();  // waits for everything handed out (drain), then ends its threads
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Callable from any thread. Returns false when the name is not a command (the caller then
  // rejects with not_found_message). Otherwise `reply` is called exactly once, later, on the
  // thread that ran the body; after shutdown() calls not yet started are dropped unanswered.
  bool invoke(std::string_view name, const Json& args, Reply reply);

  // Runs `job` on the command thread after every main command invoked before it (start-up work
  // that the first command must find done).
  void in_order(std::function<void()> job);

  const Table& table() const { return table_; }

  // Waits for every task handed out so far (tests, orderly shutdown).
  void drain();

  // The program is ending: drops every call not yet started and lets the running ones finish.
  void shutdown();

 private:
  Table table_;
  Context& ctx_;
  base::worker::Pool commands_;
  base::worker::Pool async_;
  base::worker::Pool blocking_;
};

// Runs a body and turns an escaped exception into an error reply, so one faulty command never
// takes the dispatcher or the main thread down with it.
Result<Json> run_body(const Command& command, Context& ctx, const Json& raw_args);

}  // namespace app::commands
