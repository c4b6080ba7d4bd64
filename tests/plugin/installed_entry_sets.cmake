# Installs the plug-ins into a scratch DESTDIR as `cmake --install` would for
# a user, and checks that every library put into a Linux plug-in folder has
# the Linux entry set: a Linux browser calls NP_Initialize(host, plugin) and
# uses the plug-in table at once, so a library with the macOS set (which
# fills its table in NP_GetEntryPoints) would leave it a table to crash on.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -P installed_entry_sets.cmake
file(REMOVE_RECURSE "${SCRATCH}")
set(ENV{DESTDIR} "${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component plugins
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${output}")
endif()

file(GLOB_RECURSE installed "${SCRATCH}/*.so")
set(names "")
foreach(library ${installed})
  get_filename_component(name "${library}" NAME)
  list(APPEND names ${name})
  execute_process(COMMAND nm -D --defined-only "${library}"
    RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE symbols)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm ${library}: ${symbols}")
  endif()
  if(symbols MATCHES "NP_GetEntryPoints")
    message(FATAL_ERROR "${library} has the macOS entry set (NP_GetEntryPoints)")
  endif()
  if(NOT symbols MATCHES " T NP_Initialize" OR NOT symbols MATCHES " T NP_GetMIMEDescription")
    message(FATAL_ERROR "${library} lacks the Linux entry points:\n${symbols}")
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL "libkvfiles.so;libkvscript.so")
  message(FATAL_ERROR "installed plug-ins: [${names}]; expected libkvfiles.so and libkvscript.so")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "installed with the Linux entry set: ${names}")
