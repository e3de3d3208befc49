# The concurrency test of the engine. It carries the label tsan (and not core): the main test
# stage leaves it out, and scripts/test.d/35-tsan.sh runs it in a ThreadSanitizer build.
add_executable(quelt_concurrency_tsan ${CMAKE_CURRENT_SOURCE_DIR}/tests/concurrency_tsan.cpp)
target_link_libraries(quelt_concurrency_tsan PRIVATE quelt_core GTest::gtest GTest::gtest_main)
target_compile_definitions(quelt_concurrency_tsan PRIVATE QUELT_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
gtest_discover_tests(quelt_concurrency_tsan DISCOVERY_TIMEOUT 120 PROPERTIES LABELS tsan)
