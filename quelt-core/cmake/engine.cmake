# The engine writes and reads its records with nlohmann's JSON (header-only).
target_link_libraries(quelt_core PUBLIC nlohmann_json::nlohmann_json)
