# The import formats: XML through pugixml (Debian libpugixml-dev), the JSON layouts that are
# not the translation file through nlohmann's DOM.
find_package(pugixml REQUIRED)
target_link_libraries(quelt_core PRIVATE pugixml::pugixml nlohmann_json::nlohmann_json)
