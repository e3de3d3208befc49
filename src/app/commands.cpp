#include "app/commands.hpp"

#include <cstdint>
#include <exception>
#include <limits>

#include "base/log.hpp"

namespace app::commands {

void Table::add(Command c) { commands_.push_back(std::move(c)); }

const Command* Table::find(std::string_view name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

std::string not_found_message(std::string_view name) { return "command " + std::string(name) + " not found"; }

namespace {

std::string type_name(const Json& v) {
  if (v.is_number_unsigned()) return "unsigned integer";
  if (v.is_number_integer()) return "integer";
  if (v.is_number_float()) return "floating point number";
  return v.type_name();
}

Result<Json> fail(const Command& c, const ArgSpec& a, const std::string& why) {
  return err("invalid args `" + a.key + "` for command `" + c.name + "`: " + why);
}

bool is_count(const Json& v) {
  if (v.is_number_unsigned()) return true;
  return v.is_number_integer() && v.get<std::int64_t>() >= 0;
}

std::string check_verse_hit(const Json& v) {
  if (!v.is_object()) return "invalid type: " + type_name(v) + ", expected struct VerseHit";
  for (const char* key : {"label", "text", "translation"}) {
    auto it = v.find(key);
    if (it == v.end()) return std::string("missing field `") + key + "`";
    if (!it->is_string()) return "invalid type: " + type_name(*it) + ", expected a string";
  }
  auto r = v.find("reference");
  if (r == v.end()) return "missing field `reference`";
  if (r->is_null()) return {};
  if (!r->is_object()) return "invalid type: " + type_name(*r) + ", expected struct BibleRef";
  for (const char* key : {"book", "chapter"}) {
    auto it = r->find(key);
    if (it == r->end()) return std::string("missing field `") + key + "`";
    if (!is_count(*it)) return "invalid type: " + type_name(*it) + ", expected an unsigned integer";
  }
  for (const char* key : {"verse", "end_verse"}) {
    auto it = r->find(key);
    if (it == r->end() || it->is_null()) continue;
    if (!is_count(*it)) return "invalid type: " + type_name(*it) + ", expected an unsigned integer";
  }
  return {};
}

}  // namespace

Result<Json> decode_args(const Command& c, const Json& raw) {
  Json out = Json::object();
  const bool is_obj = raw.is_object();
  for (const auto& a : c.args) {
    const Json* v = nullptr;
    if (is_obj) {
      auto it = raw.find(a.key);
      if (it != raw.end()) v = &*it;
    }
    const bool absent = v == nullptr || v->is_null();
    switch (a.kind) {
      case Arg::OptText:
      case Arg::OptBool:
      case Arg::OptU32:
        if (absent) {
          out[a.key] = nullptr;
          continue;
        }
        break;
      default:
        if (absent) return fail(c, a, "command " + c.name + " missing required key " + a.key);
    }
    switch (a.kind) {
      case Arg::Text:
      case Arg::OptText:
        if (!v->is_string()) return fail(c, a, "invalid type: " + type_name(*v) + ", expected a string");
        break;
      case Arg::Bool:
      case Arg::OptBool:
        if (!v->is_boolean()) return fail(c, a, "invalid type: " + type_name(*v) + ", expected a boolean");
        break;
      case Arg::Count:
        if (!is_count(*v)) return fail(c, a, "invalid type: " + type_name(*v) + ", expected u64");
        break;
      case Arg::OptU32:
        if (!is_count(*v) || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
          return fail(c, a, "invalid value: " + v->dump() + ", expected u32");
        break;
      case Arg::Texts: {
        if (!v->is_array()) return fail(c, a, "invalid type: " + type_name(*v) + ", expected a sequence");
        for (const auto& e : *v)
          if (!e.is_string()) return fail(c, a, "invalid type: " + type_name(e) + ", expected a string");
        break;
      }
      case Arg::VerseHit: {
        auto why = check_verse_hit(*v);
        if (!why.empty()) return fail(c, a, why);
        break;
      }
    }
    out[a.key] = *v;
  }
  return out;
}

Result<Json> run_body(const Command& command, Context& ctx, const Json& raw_args) {
  auto args = decode_args(command, raw_args);
  if (!args) return args;
  try {
    return command.body(ctx, *args);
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
