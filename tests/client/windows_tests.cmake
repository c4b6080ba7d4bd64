# kvclient.exe in a Windows build, included from this folder's
# CMakeLists.txt: against the real kvscript.dll in the test browser, over
# TCP and named pipes.
add_executable(kv_client_win_tests kvclient_win_test.cpp)
target_link_libraries(kv_client_win_tests PRIVATE kv_server_test_support)
target_compile_definitions(kv_client_win_tests PRIVATE KV_KVCLIENT_PATH="$<TARGET_FILE:kvclient>")
add_dependencies(kv_client_win_tests kvclient)
kv_windows_test(kv_client_win_tests PIPES)
