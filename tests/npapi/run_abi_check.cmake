# Builds the generated ABI check and prints its report; the build is the
# check (static_asserts, and a link that needs the measured symbol names).
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET} ${config_args}
  RESULT_VARIABLE build_result
  OUTPUT_VARIABLE build_output
  ERROR_VARIABLE build_output)
if(NOT build_result EQUAL 0)
  # Each failing assert names the fact and its measured value.
  message(FATAL_ERROR "The NPAPI ABI check does not build: the headers differ from abi.tsv.\n"
                      "${build_output}")
endif()

if(NOT RUN)
  file(READ ${REPORT} report)
  message("${report}")
  message("Built for another machine: the asserts and the symbol link passed.")
  return()
endif()

execute_process(
  COMMAND ${EMULATOR} ${EXECUTABLE}
  RESULT_VARIABLE run_result
  OUTPUT_VARIABLE run_output
  ERROR_VARIABLE run_output)
message("${run_output}")
if(run_result EQUAL 77)
  message("SKIPPED: no measured facts for this target")
elseif(NOT run_result EQUAL 0)
  message(FATAL_ERROR "The NPAPI ABI check failed (exit ${run_result}).")
endif()
