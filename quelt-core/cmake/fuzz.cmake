# libFuzzer targets over the reference parser and the translation readers (clang only):
# cmake -DCMAKE_CXX_COMPILER=clang++ -DORVANE_FUZZ=ON, run by scripts/test.d/45-fuzz.sh.
option(ORVANE_FUZZ "Build the fuzz targets, these and tests/fuzz/ (needs clang)" OFF)
if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVANE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # The library itself carries the coverage and the sanitizers, so a fault inside it is found
  # where it happens; any undefined behaviour aborts instead of printing and going on.
  set(QUELT_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(quelt_core PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fsanitize=fuzzer-no-link ${QUELT_FUZZ_FLAGS}>)
  foreach(name refs translation)
    add_executable(quelt_fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
    target_compile_options(quelt_fuzz_${name} PRIVATE -fsanitize=fuzzer ${QUELT_FUZZ_FLAGS})
    target_link_options(quelt_fuzz_${name} PRIVATE -fsanitize=fuzzer ${QUELT_FUZZ_FLAGS})
    target_link_libraries(quelt_fuzz_${name} PRIVATE quelt_core)
  endforeach()
endif()
