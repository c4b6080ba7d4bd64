# The plug-in in a Windows build, included from this folder's CMakeLists.txt.
# The DLL check reads the built kvscript.dll on the build machine; the
# program runs under Wine: the Windows log called directly, and the entry
# points of the loaded DLL.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME windows.dll_check
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_dll.py
          $<TARGET_FILE:kvscript> ${CMAKE_OBJDUMP})
set_tests_properties(windows.dll_check PROPERTIES LABELS windows_dll TIMEOUT 60)

add_executable(kv_plugin_win_tests log_win_test.cpp entry_points_win_test.cpp)
target_compile_definitions(kv_plugin_win_tests PRIVATE KV_KVSCRIPT_PATH="$<TARGET_FILE:kvscript>")
add_dependencies(kv_plugin_win_tests kvscript)
target_link_libraries(kv_plugin_win_tests PRIVATE
  kv_si kv_test_support GTest::gtest GTest::gtest_main)
kv_windows_test(kv_plugin_win_tests)
