# Pipe transport tests, included from this folder's CMakeLists.txt. Real
# FIFOs in temporary folders; HOME points into them. Labelled "server" so
# that CI also runs them under ThreadSanitizer.
if(WIN32)
  return()  # the tests drive POSIX FIFOs
endif()

add_library(kv_pipe_test_support STATIC
  pipe_test_support.cpp
  pipe_wire_client.cpp)
target_include_directories(kv_pipe_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kv_pipe_test_support PUBLIC kv_server_test_support)

# The primitives and the server on their own, with the real exchange and
# handler but no facade.
add_executable(kv_pipe_server_tests
  pipe_server_fixture.cpp
  pipe_primitives_test.cpp
  pipe_app_server_test.cpp
  pipe_handshake_test.cpp
  pipe_hostile_test.cpp
  pipe_stop_test.cpp)
target_link_libraries(kv_pipe_server_tests PRIVATE kv_si kv_pipe_test_support)
add_test(NAME server.pipe COMMAND kv_pipe_server_tests)
set(KV_PIPE_TESTS server.pipe)

# End to end: the built libkvscript loaded through the test browser.
if(TARGET kv_testbrowser AND TARGET kvscript)
  add_executable(kv_pipe_relay_tests
    support/page_script.cpp
    pipe_relay_test.cpp)
  target_link_libraries(kv_pipe_relay_tests PRIVATE kv_testbrowser kv_pipe_test_support)
  target_compile_definitions(kv_pipe_relay_tests PRIVATE
    KV_KVSCRIPT_PATH="$<TARGET_FILE:kvscript>")
  add_dependencies(kv_pipe_relay_tests kvscript)
  add_test(NAME server.pipe_relay COMMAND kv_pipe_relay_tests)
  list(APPEND KV_PIPE_TESTS server.pipe_relay)
endif()

set_tests_properties(${KV_PIPE_TESTS} PROPERTIES LABELS server TIMEOUT 600)
