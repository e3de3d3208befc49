#include "quelt/builtin.hpp"

#include <array>

namespace quelt {

std::span<const BuiltinText> builtin_texts() { return {}; }

std::span<const BundledMeta> bundled_meta() { return {}; }

bool is_builtin_id(std::string_view id) {
    for (auto b : BUILTIN_IDS)
        if (b == id) return true;
    return false;
}

}  // namespace quelt
