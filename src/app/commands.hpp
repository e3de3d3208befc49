// The command layer: the table of named commands with their argument kinds and the thread each
// runs on, argument decoding, and the dispatcher the shell hands every page call to. A body is a
// plain function from its decoded argument struct to a typed result (a record, a list or optional
// of them, a plain value, nothing) or an error text, so every command is testable without a
// window. The same table also names each command's result, the records those results are made of
// and every event with its payload, in TypeScript, derived from the C++ types: the pages' types
// are generated from it (tools/bridge_types.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/context.hpp"
#include "app/events.hpp"
#include "app/records.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/worker.hpp"

namespace app::commands {

// Wire kinds of a keyed argument. Opt* kinds accept an absent key or null (decoded as none).
// Record: an object an area reads with its own reader (ArgRecord below).
enum class Arg { Text, OptText, Bool, OptBool, Count, OptU32, Texts, Record };

// main: on the serial command thread, one at a time in call order; async: on the async runtime;
// async_pool: on the runtime's blocking pool (network, child processes, downloads), never holding
// an async thread.
enum class Runs { Main, Async, AsyncPool };

struct ArgSpec {
  std::string key;
  Arg kind;
  std::string type = {};  // a Record's TypeScript type
};

// An argument that is an object of the area's own (a verse hit sent back by the console): it
// names its TypeScript type and reads itself, answering the reason for a refusal (empty when the
// value was taken).
//   struct HitArg {
//     static constexpr const char* kArgType = "VerseHit";
//     static std::string read(const Json& v, HitArg& out);
//   };
template <class T>
concept ArgRecord = requires(const Json& v, T& out) {
  { T::kArgType } -> std::convertible_to<const char*>;
  { T::read(v, out) } -> std::same_as<std::string>;
};

// The C++ type of each wire kind; a field's kind follows from its member's type.
template <class T>
struct KindOf;
template <>
struct KindOf<std::string> : std::integral_constant<Arg, Arg::Text> {};
template <>
struct KindOf<std::optional<std::string>> : std::integral_constant<Arg, Arg::OptText> {};
template <>
struct KindOf<bool> : std::integral_constant<Arg, Arg::Bool> {};
template <>
struct KindOf<std::optional<bool>> : std::integral_constant<Arg, Arg::OptBool> {};
template <>
struct KindOf<std::uint64_t> : std::integral_constant<Arg, Arg::Count> {};
template <>
struct KindOf<std::optional<std::uint32_t>> : std::integral_constant<Arg, Arg::OptU32> {};
template <>
struct KindOf<std::vector<std::string>> : std::integral_constant<Arg, Arg::Texts> {};
template <ArgRecord T>
struct KindOf<T> : std::integral_constant<Arg, Arg::Record> {};

// An argument struct lists its fields (records.hpp) once, in the order they are read:
//   struct LookupArgs {
//     std::string input;
//     std::optional<std::string> translation;
//     static constexpr auto fields() {
//       return std::tuple{field("input", &LookupArgs::input), field("translation", &LookupArgs::translation)};
//     }
//   };
struct NoArgs {
  static constexpr auto fields() { return std::tuple<>(); }
};

// Reads one present, non-null value into its C++ type (an optional kind reads its inner type).
// Returns the reason for a refusal, empty when the value was taken.
std::string read_value(const Json& v, std::string& out);
std::string read_value(const Json& v, bool& out);
std::string read_value(const Json& v, std::uint64_t& out);
std::string read_value(const Json& v, std::uint32_t& out);
std::string read_value(const Json& v, std::vector<std::string>& out);
template <ArgRecord T>
std::string read_value(const Json& v, T& out) {
  return T::read(v, out);
}

// The wire name of a value's type in refusals ("unsigned integer", "string", "array", ...).
std::string wire_type_name(const Json& v);

// The refusal the page sees for the first failing argument.
std::string refusal(std::string_view command, std::string_view key, std::string_view why);
std::string missing_key(std::string_view command, std::string_view key);

namespace detail {
template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {};

// Returns the refusal, empty when the field was taken.
template <class T>
std::string read_field(std::string_view command, const char* key, const Json& raw, T& out) {
  const Json* v = nullptr;
  if (raw.is_object()) {
    auto it = raw.find(key);
    if (it != raw.end() && !it->is_null()) v = &*it;
  }
  std::string why;
  if constexpr (Optional<T>::value) {
    if (!v) return {};  // absent or null: none
    typename T::value_type inner{};
    why = read_value(*v, inner);
    if (why.empty()) out = std::move(inner);
  } else {
    if (!v) return missing_key(command, key);
    why = read_value(*v, out);
  }
  return why.empty() ? why : refusal(command, key, why);
}
}  // namespace detail

// Decodes the raw argument object into the struct. The first failing argument in declaration
// order is reported, with a message naming the command and the key. Keys not declared are
// ignored; arguments that are not an object at all are missing keys.
template <class A>
Result<A> decode(std::string_view command, const Json& raw) {
  A out{};
  std::string failure;
  std::apply(
      [&](const auto&... f) {
        // Stops at the first field that fails.
        auto take = [&](const auto& one) {
          failure = detail::read_field(command, one.key, raw, out.*(one.member));
          return failure.empty();
        };
        (void)take;
        (void)(true && ... && take(f));
      },
      A::fields());
  if (!failure.empty()) return err(std::move(failure));
  return out;
}

template <class A>
std::vector<ArgSpec> specs_of() {
  std::vector<ArgSpec> out;
  auto one = [&](const auto& f) {
    using T = typename std::decay_t<decltype(f)>::type;
    ArgSpec spec{f.key, KindOf<T>::value};
    if constexpr (ArgRecord<T>) spec.type = T::kArgType;
    out.push_back(std::move(spec));
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, A::fields());
  return out;
}

// Decodes the call's raw arguments and runs the command's body.
using Body = std::function<Result<Json>(Context&, const Json& raw_args)>;

struct Command {
  std::string name;
  Runs runs;
  std::vector<ArgSpec> args;
  Body body;
  std::string result = "unknown";  // the TypeScript type of the answer
};

namespace detail {
template <class F>
struct BodyOf : BodyOf<decltype(&F::operator())> {};
template <class C, class R, class A>
struct BodyOf<R (C::*)(Context&, const A&) const> {
  using Args = A;
};
template <class C, class R, class A>
struct BodyOf<R (C::*)(Context&, const A&)> {
  using Args = A;
};

// What a body answers: Result<R> or a plain R; R is what the pages get.
template <class T>
struct AnswerOf {
  using type = T;
  static constexpr bool kResult = false;
};
template <class T>
struct AnswerOf<Result<T>> {
  using type = T;
  static constexpr bool kResult = true;
};

template <class R>
Result<Json> answer(const R& r) {
  if constexpr (std::is_same_v<R, Result<void>>) {
    if (!r) return err(r.error());
    return Json(nullptr);
  } else if constexpr (AnswerOf<R>::kResult) {
    if (!r) return err(r.error());
    return json_of(*r);
  } else {
    return json_of(r);
  }
}
}  // namespace detail

// A named TypeScript type the results and payloads refer to ("VerseHit", "Slide", ...). A
// described record also carries its writer, applied to an empty record (the tests hold its keys
// against the declared type).
struct TypeDecl {
  std::string name;
  std::string ts;
  std::function<Json()> sample = {};
};

// An event and its payload. From the core: sent to every window that listens; from a page: sent
// by the pages to each other through the shell.
enum class Sender { Core, Page };
struct EventDecl {
  std::string name;
  std::string payload;  // TypeScript
  Sender from;
};

// A body's JSON answer taken as R's writing (records.hpp, Written).
template <class R>
Result<Written<R>> written(Result<Json> r) {
  if (!r) return err(r.error());
  return Written<R>{std::move(*r)};
}

class Table {
 public:
  // A command whose body takes its decoded argument struct and answers a typed value, a Result of
  // one, or nothing; the pages' result type is derived from it ("VerseHit[]" here):
  //   t.add("lookup", Runs::Main, [](Context&, const LookupArgs& a) -> Result<std::vector<VerseHit>> {...});
  // A body answers raw Json only as FreeJson, the named escape hatch (records.hpp).
  template <class F>
  void add(std::string name, Runs runs, F body) {
    using A = typename detail::BodyOf<F>::Args;
    using Ret = std::remove_cvref_t<std::invoke_result_t<F&, Context&, const A&>>;
    using R = typename detail::AnswerOf<Ret>::type;
    static_assert(!std::is_same_v<R, Json>, "answer a described type, or FreeJson for a shape the core does not own");
    Body run = [name, body = std::move(body)](Context& ctx, const Json& raw) -> Result<Json> {
      auto args = decode<A>(name, raw);
      if (!args) return err(args.error());
      if constexpr (std::is_void_v<Ret>) {
        body(ctx, *args);
        return Json(nullptr);
      } else {
        return detail::answer(body(ctx, *args));
      }
    };
    commands_.push_back(Command{std::move(name), runs, specs_of<A>(), std::move(run), ts_of<R>()});
  }
  // The same with its answer's type written by hand, the body answering JSON (tests' own tables).
  template <class F>
  void add(std::string name, Runs runs, std::string result, F body) {
    using A = typename detail::BodyOf<F>::Args;
    Body run = [name, body = std::move(body)](Context& ctx, const Json& raw) -> Result<Json> {
      auto args = decode<A>(name, raw);
      if (!args) return err(args.error());
      return body(ctx, *args);
    };
    commands_.push_back(Command{std::move(name), runs, specs_of<A>(), std::move(run), std::move(result)});
  }
  // A command that takes no keyed arguments, with its body as given (tests, shell internals).
  // Declaring keys here is refused: they would never be decoded.
  void add(Command c);

  // A record the core writes (records.hpp): its TypeScript type comes from its description.
  template <Record R>
  void record() {
    types_.push_back({Describe<R>::kRecord, record_ts<R>(), [] { return json_of(R{}); }});
  }
  // A type that is not a record (a union of shapes, a map): its TypeScript as written.
  void type(std::string name, std::string ts) { types_.push_back({std::move(name), std::move(ts)}); }
  // An event as its sender declares it (events.hpp): the payload's type comes from its C++ type.
  template <class P>
  void event(const Event<P>& e, Sender from = Sender::Core) {
    events_.push_back({e.name, ts_of<P>(), from});
  }
  // An event with its payload's type written by hand (tests' own tables).
  void event(std::string name, std::string payload, Sender from = Sender::Core) {
    events_.push_back({std::move(name), std::move(payload), from});
  }

  const Command* find(std::string_view name) const;  // exact, case-sensitive
  const std::vector<Command>& all() const { return commands_; }
  const std::vector<TypeDecl>& types() const { return types_; }
  const std::vector<EventDecl>& events() const { return events_; }

 private:
  std::vector<Command> commands_;
  std::vector<TypeDecl> types_;
  std::vector<EventDecl> events_;
};

// The TypeScript module the pages import (web/src/bridge/generated.ts): argument and result types
// of every command, the named records, and the events with their payloads.
std::string typescript(const Table& table);

// The command contract beside it (web/src/bridge/commands.json): a JSON array with one row a
// command, in table order: {"name", "runs" ("main", "async", "async_pool"), "args" ([key, kind]
// pairs in reading order; kinds "text", "opt_text", "bool", "opt_bool", "count", "opt_u32",
// "texts", or a record argument's type name), "result" (its TypeScript type)}.
std::string contract(const Table& table);
std::string_view kind_name(const ArgSpec& spec);
std::string_view runs_name(Runs runs);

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

  // Runs `job` on the command thread, with the commands' context, after every main command
  // invoked before it (start-up work that the first command must find done).
  void in_order(std::function<void(Context&)> job);
  // Runs `job` on the async pool, with the commands' context, beside whatever main command runs
  // (what the window system reports and the output must answer at once).
  void alongside(std::function<void(Context&)> job);

  const Table& table() const { return table_; }

  // Waits for every task handed out so far (tests, orderly shutdown).
  void drain();

  // The program is ending: drops every call not yet started and lets the running ones finish.
  void shutdown();

  // Calls of this command still waiting when the program ends are run then, on the caller's
  // thread, instead of being dropped (the operator's last save). Set before any call comes in.
  void finish_at_exit(std::string name);

  // Runs every waiting call of those commands, in the order they came, and waits for one that
  // is running; their answers go nowhere. Called once the loop has ended.
  void finish_waiting();

 private:
  struct Waiting {
    const Command* command;
    Json args;
    bool claimed = false;
  };
  // Runs the call unless it was run already; one such call at a time.
  void run_waiting(const std::shared_ptr<Waiting>& call, const Reply* reply);

  Table table_;
  Context& ctx_;
  std::vector<std::string> finish_at_exit_;
  std::mutex waiting_mu_;  // guards waiting_ and each call's claimed; never held while running one
  std::vector<std::shared_ptr<Waiting>> waiting_;
  std::mutex run_mu_;  // held while a call of finish_at_exit_ runs
  base::worker::Pool commands_;
  base::worker::Pool async_;
  base::worker::Pool blocking_;
};

// Runs a body (decoding included) and turns an escaped exception into an error reply, so one
// faulty command never takes the dispatcher or the main thread down with it.
Result<Json> run_body(const Command& command, Context& ctx, const Json& raw_args);

}  // namespace app::commands
