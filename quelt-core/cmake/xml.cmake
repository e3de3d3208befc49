# The XML import formats are read with pugixml (Debian libpugixml-dev).
find_package(pugixml REQUIRED)
target_link_libraries(quelt_core PRIVATE pugixml::pugixml)
