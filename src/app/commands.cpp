/*
 * Looks up commands by name, checks their JSON arguments and runs their bodies on worker pools.
 * Dispatcher::invoke finds the command, wraps it in a job and posts it to the pool its Runs value
 * selects; run_body then turns the outcome or an exception into the Result passed to the reply.
 * Commands named through finish_at_exit are also kept in a waiting list, so that finish_waiting
 * can run those still queued. A claimed flag shared by both routes keeps such a call from running
 * twice.
 */
#include "app/commands.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "base/log.hpp"

namespace app::commands {

void Table::add(Command c) {
  // This overload has no argument struct to read values with, so a command that lists arguments is
  // a programming error.
  if (!c.args.empty()) throw std::logic_error("command " + c.name + " declares arguments without an argument struct");
  commands_.push_back(std::move(c));
}

// Points at the table's own entry. Queued jobs keep this pointer, so the table must not change
// once calls are being dispatched.
const Command* Table::find(std::string_view name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

std::string not_found_message(std::string_view name) { return "command " + std::string(name) + " not found"; }

std::string refusal(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return refusal(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

// The unsigned test comes first because is_number_integer is also true for unsigned values;
// type_name alone would say "number" for all three.
std::string wire_type_name(const Json& v) {
  if (v.is_number_unsigned()) return "unsigned integer";
  if (v.is_number_integer()) return "integer";
  if (v.is_number_float()) return "floating point number";
  return v.type_name();
}

namespace {

// A non-negative value built from a signed C++ integer is stored as signed, so it is accepted here
// as well.
bool is_count(const Json& v) {
  if (v.is_number_unsigned()) return true;
  return v.is_number_integer() && v.get<std::int64_t>() >= 0;
}

}  // namespace

// In the read_value functions an empty result means success; otherwise it is the reason, which
// refusal can put into a full message.
std::string read_value(const Json& v, std::string& out) {
  if (!v.is_string()) return "invalid type: " + wire_type_name(v) + ", expected a string";
  out = v.get<std::string>();
  return {};
}

std::string read_value(const Json& v, bool& out) {
  if (!v.is_boolean()) return "invalid type: " + wire_type_name(v) + ", expected a boolean";
  out = v.get<bool>();
  return {};
}

std::string read_value(const Json& v, std::uint64_t& out) {
  if (!is_count(v)) return "invalid type: " + wire_type_name(v) + ", expected u64";
  out = v.get<std::uint64_t>();
  return {};
}

std::string read_value(const Json& v, std::uint32_t& out) {
  // is_count goes first so that a negative number is not read as a huge unsigned one. 4294967295
  // is accepted, 4294967296 refused.
  if (!is_count(v) || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return "invalid value: " + v.dump() + ", expected u32";
  out = v.get<std::uint32_t>();
  return {};
}

std::string read_value(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return "invalid type: " + wire_type_name(v) + ", expected a sequence";
  out.clear();
  out.reserve(v.size());
  for (const auto& e : v) {
    // On a refusal `out` already holds the elements before the bad one, so it is usable only when
    // the result is empty.
    if (!e.is_string()) return "invalid type: " + wire_type_name(e) + ", expected a string";
    out.push_back(e.get<std::string>());
  }
  return {};
}

// No exception leaves this function: each is logged and becomes the command's error, including the
// one AreaState throws for a missing object.
Result<Json> run_body(const Command& command, Context& ctx, const Json& raw_args) {
  try {
    return command.body(ctx, raw_args);
  } catch (const std::exception& e) {
    base::logging::panic("command " + command.name, e.what());
    return err(std::string("internal error in ") + command.name + ": " + e.what());
  } catch (...) {
    base::logging::panic("command " + command.name, "unknown exception");
    return err("internal error in " + command.name);
  }
}

Dispatcher::Dispatcher(Table table, Context& ctx, unsigned async_threads, unsigned blocking_threads)
    : table_(std::move(table)),
      ctx_(ctx),
      commands_("commands", 1),
      async_("async", async_threads),
      blocking_("blocking", blocking_threads) {}

// Queued jobs capture `this`, so they must finish before the members go.
Dispatcher::~Dispatcher() { drain(); }

void Dispatcher::drain() {
  commands_.wait_idle();
  async_.wait_idle();
  blocking_.wait_idle();
}

void Dispatcher::shutdown() {
  commands_.stop();
  async_.stop();
  blocking_.stop();
}

// Shares the single command thread with Runs::Main commands, so the job takes its turn among them.
void Dispatcher::in_order(std::function<void(Context&)> job) {
  commands_.post([this, job = std::move(job)] { job(ctx_); });
}

void Dispatcher::alongside(std::function<void(Context&)> job) {
  async_.post([this, job = std::move(job)] { job(ctx_); });
}

// invoke reads this list without a lock, and only at the time of the call, so names belong here
// before calls arrive.
void Dispatcher::finish_at_exit(std::string name) { finish_at_exit_.push_back(std::move(name)); }

void Dispatcher::run_waiting(const std::shared_ptr<Waiting>& call, const Reply* reply) {
  {
    std::lock_guard lock(waiting_mu_);
    // Whoever sets the flag first runs the call; the other route returns here without running or
    // replying.
    if (call->claimed) return;
    call->claimed = true;
    std::erase(waiting_, call);
  }
  std::lock_guard running(run_mu_);
  Result<Json> outcome = run_body(*call->command, ctx_, call->args);
  if (reply) (*reply)(std::move(outcome));
}

void Dispatcher::finish_waiting() {
  std::vector<std::shared_ptr<Waiting>> left;
  {
    std::lock_guard lock(waiting_mu_);
    // Works on a copy because run_waiting takes the same mutex and erases from the list. These
    // calls run without a reply.
    left = waiting_;
  }
  for (const auto& call : left) run_waiting(call, nullptr);
  // One the command thread had claimed is finished before the program goes on to its end.
  std::lock_guard running(run_mu_);
}

// Returns false, with the reply left uncalled, only for an unknown name; a command's own failure
// arrives through the reply.
bool Dispatcher::invoke(std::string_view name, const Json& args, Reply reply) {
  const Command* c = table_.find(name);
  if (!c) return false;
  std::function<void()> job;
  if (std::find(finish_at_exit_.begin(), finish_at_exit_.end(), c->name) != finish_at_exit_.end()) {
    auto call = std::make_shared<Waiting>(Waiting{c, args});
    {
      std::lock_guard lock(waiting_mu_);
      // Listed before the job is posted, so finish_waiting can find the call for as long as it is
      // queued.
      waiting_.push_back(call);
    }
    job = [this, call, reply = std::move(reply)] { run_waiting(call, &reply); };
  } else {
    job = [this, c, args, reply = std::move(reply)] { reply(run_body(*c, ctx_, args)); };
  }
  switch (c->runs) {
    case Runs::Main:
      commands_.post(std::move(job));
      break;
    case Runs::Async:
      async_.post(std::move(job));
      break;
    case Runs::AsyncPool:
      blocking_.post(std::move(job));
      break;
  }
  return true;
}

}  // namespace app::commands
