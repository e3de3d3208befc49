#include "app/commands.hpp"

#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "base/log.hpp"

namespace app::commands {

void Table::add(Command c) {
  if (!c.args.empty()) throw std::logic_error("command " + c.name + " declares arguments without an argument struct");
  commands_.push_back(std::move(c));
}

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

namespace {

std::string type_name(const Json& v) {
  if (v.is_number_unsigned()) return "unsigned integer";
  if (v.is_number_integer()) return "integer";
  if (v.is_number_float()) return "floating point number";
  return v.type_name();
}

bool is_count(const Json& v) {
  if (v.is_number_unsigned()) return true;
  return v.is_number_integer() && v.get<std::int64_t>() >= 0;
}

// A count inside a hit: its own wording, as the hit's reader has always refused it.
std::string read_hit_count(const Json& v, std::uint64_t& out) {
  if (!is_count(v)) return "invalid type: " + type_name(v) + ", expected an unsigned integer";
  out = v.get<std::uint64_t>();
  return {};
}

std::string read_bible_ref(const Json& r, BibleRefArg& out) {
  if (!r.is_object()) return "invalid type: " + type_name(r) + ", expected struct BibleRef";
  for (auto [key, member] : {std::pair{"book", &BibleRefArg::book}, std::pair{"chapter", &BibleRefArg::chapter}}) {
    auto it = r.find(key);
    if (it == r.end()) return std::string("missing field `") + key + "`";
    if (auto why = read_hit_count(*it, out.*member); !why.empty()) return why;
  }
  for (auto [key, member] :
       {std::pair{"verse", &BibleRefArg::verse}, std::pair{"end_verse", &BibleRefArg::end_verse}}) {
    auto it = r.find(key);
    if (it == r.end() || it->is_null()) continue;
    std::uint64_t n = 0;
    if (auto why = read_hit_count(*it, n); !why.empty()) return why;
    out.*member = n;
  }
  return {};
}

}  // namespace

std::string read_value(const Json& v, std::string& out) {
  if (!v.is_string()) return "invalid type: " + type_name(v) + ", expected a string";
  out = v.get<std::string>();
  return {};
}

std::string read_value(const Json& v, bool& out) {
  if (!v.is_boolean()) return "invalid type: " + type_name(v) + ", expected a boolean";
  out = v.get<bool>();
  return {};
}

std::string read_value(const Json& v, std::uint64_t& out) {
  if (!is_count(v)) return "invalid type: " + type_name(v) + ", expected u64";
  out = v.get<std::uint64_t>();
  return {};
}

std::string read_value(const Json& v, std::uint32_t& out) {
  if (!is_count(v) || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return "invalid value: " + v.dump() + ", expected u32";
  out = v.get<std::uint32_t>();
  return {};
}

std::string read_value(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return "invalid type: " + type_name(v) + ", expected a sequence";
  out.clear();
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return "invalid type: " + type_name(e) + ", expected a string";
    out.push_back(e.get<std::string>());
  }
  return {};
}

// The one reader of a hit sent back by the console: every key of the record is required,
// `reference` included (null when none applies); `verse` and `end_verse` may be left out.
std::string read_value(const Json& v, VerseHitArg& out) {
  if (!v.is_object()) return "invalid type: " + type_name(v) + ", expected struct VerseHit";
  for (auto [key, member] : {std::pair{"label", &VerseHitArg::label}, std::pair{"text", &VerseHitArg::text},
                             std::pair{"translation", &VerseHitArg::translation}}) {
    auto it = v.find(key);
    if (it == v.end()) return std::string("missing field `") + key + "`";
    if (auto why = read_value(*it, out.*member); !why.empty()) return why;
  }
  auto r = v.find("reference");
  if (r == v.end()) return "missing field `reference`";
  if (r->is_null()) return {};
  BibleRefArg ref;
  if (auto why = read_bible_ref(*r, ref); !why.empty()) return why;
  out.reference = ref;
  return {};
}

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

void Dispatcher::in_order(std::function<void()> job) { commands_.post(std::move(job)); }

bool Dispatcher::invoke(std::string_view name, const Json& args, Reply reply) {
  const Command* c = table_.find(name);
  if (!c) return false;
  auto job = [this, c, args, reply = std::move(reply)] { reply(run_body(*c, ctx_, args)); };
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
