# The one place where the platform variant of the plug-in frame is chosen.
#
# KV_PLATFORM is "windows", "macos" or "linux": the platform whose behaviour a
# deliverable gets. kvscript and kvfiles take the build platform's variant;
# kvfiles_macos, built on Linux so that the macOS behaviour is built and
# tested here, and the kvfiles bundle on Apple take the "macos" variant.
if(WIN32)
  set(KV_HOST_PLATFORM windows)
elseif(APPLE)
  set(KV_HOST_PLATFORM macos)
else()
  set(KV_HOST_PLATFORM linux)
endif()

# kv_platform_definitions(<target> <variant>): compile definitions that
# select the frame's platform behaviour (see plugin/platform.h).
function(kv_platform_definitions target variant)
  if(variant STREQUAL "windows")
    target_compile_definitions(${target} PRIVATE KV_VARIANT_WINDOWS=1)
  elseif(variant STREQUAL "macos")
    target_compile_definitions(${target} PRIVATE KV_VARIANT_MACOS=1)
  else()
    target_compile_definitions(${target} PRIVATE KV_VARIANT_LINUX=1)
  endif()
  if(UNIX AND NOT APPLE)
    target_compile_definitions(${target} PRIVATE XP_UNIX=1)
  endif()
endfunction()
