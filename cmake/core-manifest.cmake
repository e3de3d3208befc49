# The application manifest is compiled in: manifest/orvane.json becomes a string in orvane_core.
set(ORVANE_MANIFEST_JSON ${CMAKE_SOURCE_DIR}/manifest/orvane.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVANE_MANIFEST_JSON})
file(READ ${ORVANE_MANIFEST_JSON} ORVANE_MANIFEST_TEXT)
set(_manifest_cpp ${CMAKE_BINARY_DIR}/generated/manifest_data.cpp)
file(CONFIGURE OUTPUT ${_manifest_cpp} CONTENT
"// Generated from manifest/orvane.json. Do not edit.
#include \"manifest.hpp\"

namespace manifest {
std::string_view embedded_json() {
  return R\"ORVANE_MANIFEST(@ORVANE_MANIFEST_TEXT@)ORVANE_MANIFEST\";
}
}  // namespace manifest
" @ONLY)
target_sources(orvane_core PRIVATE ${_manifest_cpp})
