# One place for the warning and sanitizer flags every target of ours shares.
add_library(orvane_flags INTERFACE)
target_compile_options(orvane_flags INTERFACE -Wall -Wextra)
if(ORVANE_WERROR)
  target_compile_options(orvane_flags INTERFACE -Werror)
endif()
# In a unity build each file is included into another, and GCC takes a type of a file's own
# (anonymous) namespace used by another type there for one of a header's, which it warns about.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(orvane_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
if(ORVANE_SANITIZE)
  target_compile_options(orvane_flags INTERFACE -fsanitize=${ORVANE_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(orvane_flags INTERFACE -fsanitize=${ORVANE_SANITIZE})
endif()

# The suites' own files are built for a short build, not for speed: unoptimised and with line
# tables only they compile in about half the time (the test frameworks' templates dominate them),
# while the libraries under test keep the build type's flags.
add_library(orvane_test_flags INTERFACE)
target_compile_options(orvane_test_flags INTERFACE $<$<CONFIG:RelWithDebInfo,Release>:-O0 -g1>)
# Each case runs in a process of its own, and a position-independent suite relocates the whole of
# itself at every start: in the AddressSanitizer tree that was most of a short case's time. The
# suites are not shipped, so they link at a fixed address; ThreadSanitizer wants its programs
# position-independent and keeps them so.
if(NOT ORVANE_SANITIZE MATCHES "thread")
  target_link_options(orvane_test_flags INTERFACE -no-pie)
endif()
