# Listening and recording: a helper program the crash test runs and kills, and the start/stop
# stress test that runs under ThreadSanitizer (label tsan; it needs no audio system).
add_executable(orvane_record_helper ${CMAKE_SOURCE_DIR}/tests/helpers/record_helper.cpp)
target_link_libraries(orvane_record_helper PRIVATE orvane_core)
set_target_properties(orvane_record_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

add_executable(listen_stress_tsan ${CMAKE_SOURCE_DIR}/tests/listen_stress_tsan.cpp)
target_link_libraries(listen_stress_tsan PRIVATE orvane_core orvane_test_support GTest::gtest GTest::gtest_main)
set_target_properties(listen_stress_tsan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
gtest_discover_tests(listen_stress_tsan DISCOVERY_TIMEOUT 60 PROPERTIES LABELS tsan)
