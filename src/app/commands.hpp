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

namespace app::commands {

// Wire kinds of a keyed argument. Opt* kinds accept an absent key or null (decoded as null).
enum class Arg { Text, OptText, Bool, OptBool, Count, OptU32, Texts, VerseHit };

// main: on the main thread inside the dispatcher; async: on the async runtime; async_pool: on the
// runtime's blocking pool (network, child processes, downloads), never holding an async thread.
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

class Dispatcher {
 public:
  using Reply = std::function<void(Result<Json>)>;

  Dispatcher(Table table, Context& ctx, unsigned async_threads = 4, unsigned blocking_threads = 8);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Called on the main thread. Returns false when the name is not a command (the caller then
  // rejects with not_found_message). Otherwise `reply` is called exactly once: before returning
  // for main commands, later from a runtime thread for async ones.
  bool invoke(std::string_view name, const Json& args, Reply reply);

  const Table& table() const { return table_; }

  // Waits for every async task handed out so far (tests, orderly shutdown).
  void drain();

 private:
  struct Pools;
  Table table_;
  Context& ctx_;
  std::unique_ptr<Pools> pools_;
};

// Runs a body and turns an escaped exception into an error reply, so one faulty command never
// takes the dispatcher or the main thread down with it.
Result<Json> run_body(const Command& command, Context& ctx, const Json& raw_args);

}  // namespace app::commands
