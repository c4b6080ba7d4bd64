# The servers in a Windows build, included from this folder's CMakeLists.txt.
# kv_server_test_support is the Windows twin of the POSIX one: its main
# (server_test_main_win.cpp) also starts the socket library and keeps the
# plug-in loaded and settled for the whole run.
add_library(kv_server_test_support STATIC server_test_main_win.cpp support/page_script.cpp)
target_include_directories(kv_server_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(kv_server_test_support PUBLIC
  KV_KVSCRIPT_PATH="$<TARGET_FILE:kvscript>")
target_link_libraries(kv_server_test_support PUBLIC
  kv_testbrowser kv_test_support GTest::gtest ws2_32)
add_dependencies(kv_server_test_support kvscript)

# The thread utilities, and the TCP relay end to end through the test
# browser's LoadLibrary loader: the shared concurrency tests and the
# Windows-only cases.
add_executable(kv_server_win_tests
  support/relay_fixture.cpp
  tcp_concurrency_test.cpp
  tcp_win_test.cpp
  thread_win_test.cpp)
target_link_libraries(kv_server_win_tests PRIVATE kv_server kv_server_test_support)
kv_windows_test(kv_server_win_tests)

# Named pipes: the primitives on their own, and the relay end to end
# through the test browser with real Windows pipe clients.
add_executable(kv_pipe_win_tests pipe_primitives_win_test.cpp pipe_relay_win_test.cpp)
target_link_libraries(kv_pipe_win_tests PRIVATE kv_server kv_server_test_support)
kv_windows_test(kv_pipe_win_tests PIPES)
