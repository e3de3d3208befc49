#include "quelt/import.hpp"

namespace quelt {

std::optional<Translation> parse_translation_any(std::string_view, std::string_view) { return std::nullopt; }
std::optional<Translation> parse_translation_xml(std::string_view, std::string_view) { return std::nullopt; }
std::string clean_translation_name(std::string_view n) { return std::string(n); }
std::string translation_id(std::string_view) { return "imported"; }
std::optional<std::size_t> book_index_from_name(std::string_view) { return std::nullopt; }
std::string normalize_book_name(std::string_view n) { return std::string(n); }
std::optional<std::size_t> book_index_by_name(std::string_view) { return std::nullopt; }

}  // namespace quelt
