# The pages: web/ is built with Vite into the build folder, then tools/pagepack stores every file
# Brotli-compressed in a generated source of the static library orvane_pages, which the program
# serves from memory.
find_program(ORVANE_NPM npm REQUIRED)
set(ORVANE_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
if(NOT EXISTS ${ORVANE_WEB_DIR}/node_modules/vite/package.json)
  message(FATAL_ERROR "The pages' packages are not installed (web/node_modules): run scripts/setup")
endif()

add_executable(pagepack ${CMAKE_SOURCE_DIR}/tools/pagepack.cpp)
target_link_libraries(pagepack PRIVATE orvane_flags PkgConfig::ORVANE_BROTLI)

file(GLOB_RECURSE ORVANE_WEB_SOURCES CONFIGURE_DEPENDS
  ${ORVANE_WEB_DIR}/src/*
  ${ORVANE_WEB_DIR}/public/*
  ${ORVANE_WEB_DIR}/*.html)
list(FILTER ORVANE_WEB_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
set(ORVANE_PAGES_DIR ${CMAKE_BINARY_DIR}/pages)
set(ORVANE_PAGES_CPP ${CMAKE_BINARY_DIR}/generated/pages_data.cpp)

add_custom_command(
  OUTPUT ${ORVANE_PAGES_CPP}
  COMMAND ${CMAKE_COMMAND} -E env ORVANE_PAGES_OUT=${ORVANE_PAGES_DIR} ${ORVANE_NPM} run --silent build -- --logLevel warn
  COMMAND pagepack ${ORVANE_PAGES_DIR} ${ORVANE_PAGES_CPP}
  WORKING_DIRECTORY ${ORVANE_WEB_DIR}
  DEPENDS pagepack ${ORVANE_WEB_SOURCES}
    ${ORVANE_WEB_DIR}/vite.config.ts ${ORVANE_WEB_DIR}/package-lock.json ${CMAKE_SOURCE_DIR}/manifest/orvane.json
  COMMENT "Building the pages"
  VERBATIM)

add_library(orvane_pages STATIC ${ORVANE_PAGES_CPP})
target_link_libraries(orvane_pages PUBLIC orvane_core)
target_link_libraries(orvane_platform PUBLIC orvane_pages)
