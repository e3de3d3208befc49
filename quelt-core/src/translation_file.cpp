#include "quelt/translation_file.hpp"

namespace quelt {

std::optional<Translation> parse_translation(std::string_view, std::string_view, std::string_view) {
    return std::nullopt;
}

std::string write_translation(const Translation&) { return {}; }

void append_json_string(std::string&, std::string_view) {}

}  // namespace quelt
