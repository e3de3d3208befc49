# The speech library: prebuilt libsherpa-onnx-c-api.so and libonnxruntime.so from the pinned npm
# package (scripts/setup runs `npm ci` in third_party/sherpa-onnx). Linked into orvane_core; the
# rpath goes on every executable that links it, so tests, benchmarks and the program find it.
set(ORVANE_SHERPA_DIR ${CMAKE_SOURCE_DIR}/third_party/sherpa-onnx/node_modules/sherpa-onnx-linux-x64)
find_library(ORVANE_SHERPA_C_API NAMES sherpa-onnx-c-api PATHS ${ORVANE_SHERPA_DIR} NO_DEFAULT_PATH)
find_library(ORVANE_ONNXRUNTIME NAMES onnxruntime PATHS ${ORVANE_SHERPA_DIR} NO_DEFAULT_PATH)
if(NOT ORVANE_SHERPA_C_API OR NOT ORVANE_ONNXRUNTIME)
  message(FATAL_ERROR "The speech library is missing from ${ORVANE_SHERPA_DIR}; "
                      "run `npm ci` in third_party/sherpa-onnx (scripts/setup does).")
endif()

add_library(orvane_onnxruntime SHARED IMPORTED)
set_target_properties(orvane_onnxruntime PROPERTIES IMPORTED_LOCATION ${ORVANE_ONNXRUNTIME} IMPORTED_NO_SONAME FALSE)
add_library(orvane_sherpa SHARED IMPORTED)
set_target_properties(orvane_sherpa PROPERTIES IMPORTED_LOCATION ${ORVANE_SHERPA_C_API})
target_link_libraries(orvane_sherpa INTERFACE orvane_onnxruntime)
target_link_options(orvane_sherpa INTERFACE "LINKER:-rpath,${ORVANE_SHERPA_DIR}")
target_link_libraries(orvane_core PUBLIC orvane_sherpa)

