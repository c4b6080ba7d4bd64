# Pipe relay benchmark, included from this folder's CMakeLists.txt:
# `kv_relay_pipe_bench --quick` runs in seconds.
if(WIN32)
  return()  # the tests drive POSIX FIFOs
endif()

if(TARGET kv_testbrowser AND TARGET kvscript)
  find_package(Threads REQUIRED)
  add_executable(kv_relay_pipe_bench
    hand_off_queue.cpp
    load.cpp
    pipe_fifo_echo.cpp
    pipe_load.cpp
    pipe_page.cpp
    pipe_relay_bench.cpp
    text_framer.cpp)
  target_include_directories(kv_relay_pipe_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(kv_relay_pipe_bench PRIVATE kv_testbrowser kv_json_checker Threads::Threads)
  target_compile_definitions(kv_relay_pipe_bench PRIVATE KV_KVSCRIPT_PATH="$<TARGET_FILE:kvscript>")
  add_dependencies(kv_relay_pipe_bench kvscript)
  if(KV_BUILD_TESTS)
    # A short run in CI: the figures are printed, only wrong replies fail.
    add_test(NAME bench.relay_pipe.quick COMMAND kv_relay_pipe_bench --quick)
    set_tests_properties(bench.relay_pipe.quick PROPERTIES LABELS bench TIMEOUT 300)
  endif()
endif()

# The relay as users run it: kvhost with examples/relay.js, over TCP and the
# pipe, against both baselines. `kv_kvhost_relay_bench --quick` runs in
# seconds.
if(TARGET kvhost AND TARGET kvscript AND TARGET kvfiles)
  add_executable(kv_kvhost_relay_bench
    baseline_server.cpp
    hand_off_queue.cpp
    kvhost_relay_bench.cpp
    load.cpp
    page_driver.cpp
    pipe_fifo_echo.cpp
    pipe_load.cpp
    text_framer.cpp
    ${PROJECT_SOURCE_DIR}/si/json_checker.cpp)
  target_include_directories(kv_kvhost_relay_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(kv_kvhost_relay_bench PRIVATE kv_testbrowser Threads::Threads)
  target_compile_definitions(kv_kvhost_relay_bench PRIVATE
    KV_KVHOST_PATH="$<TARGET_FILE:kvhost>"
    KV_PLUGIN_DIR="$<TARGET_FILE_DIR:kvscript>"
    KV_RELAY_JS="${PROJECT_SOURCE_DIR}/examples/relay.js"
    KV_KVSCRIPT_PATH="$<TARGET_FILE:kvscript>")
  add_dependencies(kv_kvhost_relay_bench kvhost kvscript kvfiles)
  if(KV_BUILD_TESTS)
    add_test(NAME bench.kvhost_relay.quick COMMAND kv_kvhost_relay_bench --quick)
    set_tests_properties(bench.kvhost_relay.quick PROPERTIES LABELS bench TIMEOUT 300)
  endif()
endif()
