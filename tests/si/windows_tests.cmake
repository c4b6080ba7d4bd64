# The bridge's platform-independent tests in a Windows build, included from
# this folder's CMakeLists.txt: the checker, the request handler and the
# exchange, whose waiting thread has its Windows twin (response_waiter_win).
add_executable(kv_si_win_tests
  json_checker_test.cpp
  json_feed.cpp
  korvel_request_handler_test.cpp
  thread_proxy_test.cpp
  response_waiter.cpp
  response_waiter_win.cpp)
target_include_directories(kv_si_win_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(kv_si_win_tests PRIVATE
  -include ${PROJECT_SOURCE_DIR}/tests/support/posix_compat.h)
target_compile_definitions(kv_si_win_tests PRIVATE
  KV_JSONTESTSUITE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/jsontestsuite")
target_link_libraries(kv_si_win_tests PRIVATE
  kv_si kv_test_support GTest::gtest GTest::gtest_main)
kv_windows_test(kv_si_win_tests)
