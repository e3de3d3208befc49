# A precompiled header for the suites. GoogleTest, GoogleMock and the JSON library are most of what
# a short suite costs to compile (about 2 s of its 3 on one core): each tree parses them once, and
# every suite, built with the same flags, reuses the result. A target built with other flags would
# be refused by the compiler (-Winvalid-pch, an error under -Werror), never silently compiled
# without it. The libraries go without: at -O2 the header in every file changes what GCC 12 inlines
# and brings false -Warray-bounds errors in files that never use JSON. The fuzz tree builds no
# suite and goes without too (clang rejects a header built for other sanitizer flags).
option(ORVANE_PCH "Precompile the test frameworks' and the JSON library's headers for the suites" ON)
# A compiler cache already hands each suite's object to any tree that compiles it again (a clone
# hits what a developer's build left); a precompiled header ties every suite to its own tree's
# header and would end those hits. So the header is built only where no cache helps: no ccache,
# or ccache turned off (CCACHE_DISABLE, as in a cold run on a fresh machine).
set(ORVANE_USE_PCH ${ORVANE_PCH})
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" AND NOT DEFINED ENV{CCACHE_DISABLE})
  set(ORVANE_USE_PCH OFF)
endif()
if(ORVANE_FUZZ)
  set(ORVANE_USE_PCH OFF)
endif()

if(ORVANE_USE_PCH)
  # The suites of the shell get -pthread from GTK's flags, and a header built without its
  # _REENTRANT would be refused there: every suite compiles with it (it changes nothing else).
  target_compile_options(orvane_test_flags INTERFACE -pthread)
  set(_pch_dir ${CMAKE_BINARY_DIR}/pch)
  file(CONFIGURE OUTPUT ${_pch_dir}/host.cpp CONTENT "// Only carries a precompiled header.\n")
  # The suites' flags: those of orvane_test() and the scripture engine's suites.
  add_library(orvane_test_pch_host OBJECT ${_pch_dir}/host.cpp)
  target_link_libraries(orvane_test_pch_host PRIVATE orvane_flags orvane_test_flags GTest::gtest GTest::gmock
    nlohmann_json::nlohmann_json)
  target_precompile_headers(orvane_test_pch_host PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
endif()

# orvane_test_pch(TARGET): a suite's executable.
function(orvane_test_pch target)
  if(ORVANE_USE_PCH)
    target_precompile_headers(${target} REUSE_FROM orvane_test_pch_host)
  endif()
endfunction()

