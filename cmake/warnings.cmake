# One place for the warning and sanitizer flags every target of ours shares.
add_library(orvane_flags INTERFACE)
target_compile_options(orvane_flags INTERFACE -Wall -Wextra)
if(ORVANE_WERROR)
  target_compile_options(orvane_flags INTERFACE -Werror)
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
