// The pages' TypeScript view of the command table.
#include <cctype>
#include <sstream>

#include "app/commands.hpp"

namespace app::commands {

namespace {

struct TsArg {
  const char* type;
  bool optional;
};

TsArg ts_of(const ArgSpec& spec) {
  switch (spec.kind) {
    case Arg::Text:
      return {"string", false};
    case Arg::OptText:
      return {"string | null", true};
    case Arg::Bool:
      return {"boolean", false};
    case Arg::OptBool:
      return {"boolean | null", true};
    case Arg::Count:
      return {"number", false};
    case Arg::OptU32:
      return {"number | null", true};
    case Arg::Texts:
      return {"string[]", false};
    case Arg::Record:
      return {spec.type.c_str(), false};
  }
  return {"unknown", false};
}

bool identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
  return true;
}

std::string key(std::string_view s) { return identifier(s) ? std::string(s) : "'" + std::string(s) + "'"; }

void events(std::ostringstream& o, const Table& t, Sender from, const char* name) {
  o << "export interface " << name << " {\n";
  for (const auto& e : t.events())
    if (e.from == from) o << "  " << key(e.name) << ": " << e.payload << ";\n";
  o << "}\n";
}

}  // namespace

std::string typescript(const Table& t) {
  std::ostringstream o;
  o << "// Generated from the command table by tools/bridge_types.cpp; do not edit.\n"
       "// After changing a command or an event: ninja -C build bridge-types\n"
       "\n";
  for (const auto& d : t.types()) o << "export type " << d.name << " = " << d.ts << ";\n";
  o << "\nexport interface CommandArgs {\n";
  for (const auto& c : t.all()) {
    o << "  " << key(c.name) << ": ";
    if (c.args.empty()) {
      o << "Record<string, never>;\n";
      continue;
    }
    o << "{";
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      const auto ts = ts_of(c.args[i]);
      o << (i ? "; " : " ") << key(c.args[i].key) << (ts.optional ? "?: " : ": ") << ts.type;
    }
    o << " };\n";
  }
  o << "}\n\nexport interface CommandResult {\n";
  for (const auto& c : t.all()) o << "  " << key(c.name) << ": " << c.result << ";\n";
  o << "}\n\nexport type CommandName = keyof CommandArgs;\n\n";
  events(o, t, Sender::Core, "CoreEvents");
  o << "\n";
  events(o, t, Sender::Page, "PageEvents");
  return o.str();
}

std::string_view kind_name(const ArgSpec& spec) {
  switch (spec.kind) {
    case Arg::Text:
      return "text";
    case Arg::OptText:
      return "opt_text";
    case Arg::Bool:
      return "bool";
    case Arg::OptBool:
      return "opt_bool";
    case Arg::Count:
      return "count";
    case Arg::OptU32:
      return "opt_u32";
    case Arg::Texts:
      return "texts";
    case Arg::Record:
      return spec.type;
  }
  return "unknown";
}

std::string_view runs_name(Runs runs) {
  switch (runs) {
    case Runs::Main:
      return "main";
    case Runs::Async:
      return "async";
    case Runs::AsyncPool:
      return "async_pool";
  }
  return "unknown";
}

std::string contract(const Table& t) {
  // One command a line, so that a change to one command is one line of the reviewed diff.
  std::string out = "[\n";
  for (std::size_t i = 0; i < t.all().size(); ++i) {
    const auto& c = t.all()[i];
    Json args = Json::array();
    for (const auto& a : c.args) args.push_back(Json::array({a.key, kind_name(a)}));
    const Json row = {{"name", c.name}, {"runs", runs_name(c.runs)}, {"args", args}, {"result", c.result}};
    out += "  " + row.dump() + (i + 1 < t.all().size() ? ",\n" : "\n");
  }
  return out + "]\n";
}

}  // namespace app::commands
