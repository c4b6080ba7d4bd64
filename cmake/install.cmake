# Where `cmake --install` puts the plug-ins: where browsers look for them.
#
#   Linux   user (KV_INSTALL_USER=ON, the default): ~/.mozilla/plugins
#           system: /usr/lib/mozilla/plugins, the folder browsers search
#           whatever the prefix
#   macOS   user: ~/Library/Internet Plug-Ins; system: /Library/Internet Plug-Ins
#   Windows the DLL in <prefix>/plugins, plus kvscript.reg beside it, which
#           registers it under HKCU\Software\MozillaPlugins (merge it with regedit)
#
# Each platform gets its own deliverables: kvscript on Windows, kvfiles on
# macOS, both on Linux, each with the Linux entry set. libkvfiles_macos.so
# (the macOS entry set, built on Linux for its tests) is never installed: a
# Linux browser would find no plug-in table in it.
# kvhost goes to <prefix>/bin. -DKV_PLUGIN_INSTALL_DIR=... overrides the folder.
option(KV_INSTALL_USER "Install the plug-ins for the current user only" ON)

if(NOT KV_PLUGIN_INSTALL_DIR)
  if(WIN32)
    set(KV_PLUGIN_INSTALL_DIR "plugins")
  elseif(APPLE AND KV_INSTALL_USER)
    set(KV_PLUGIN_INSTALL_DIR "$ENV{HOME}/Library/Internet Plug-Ins")
  elseif(APPLE)
    set(KV_PLUGIN_INSTALL_DIR "/Library/Internet Plug-Ins")
  elseif(KV_INSTALL_USER)
    set(KV_PLUGIN_INSTALL_DIR "$ENV{HOME}/.mozilla/plugins")
  else()
    set(KV_PLUGIN_INSTALL_DIR "/usr/lib/mozilla/plugins")
  endif()
endif()

if(WIN32)
  set(kv_installed_plugins kvscript)
elseif(APPLE)
  set(kv_installed_plugins kvfiles)
else()
  set(kv_installed_plugins kvscript kvfiles)
endif()
foreach(plugin ${kv_installed_plugins})
  if(TARGET ${plugin})
    install(TARGETS ${plugin}
      LIBRARY DESTINATION "${KV_PLUGIN_INSTALL_DIR}" COMPONENT plugins
      RUNTIME DESTINATION "${KV_PLUGIN_INSTALL_DIR}" COMPONENT plugins
      BUNDLE DESTINATION "${KV_PLUGIN_INSTALL_DIR}" COMPONENT plugins)
  endif()
endforeach()

if(WIN32 AND TARGET kvscript)
  # Browsers on Windows find plug-ins through the registry. The file names
  # the DLL where this install puts it, so it is written at install time
  # (`--prefix` may differ from the configured prefix). A prefix without a
  # drive letter is a cross build installed on Linux: Wine's Z: drive.
  install(CODE "set(kv_dir \"${KV_PLUGIN_INSTALL_DIR}\")
set(kv_version \"${PROJECT_VERSION}\")" COMPONENT plugins)
  install(CODE [[
    if(NOT IS_ABSOLUTE "${kv_dir}")
      set(kv_dir "${CMAKE_INSTALL_PREFIX}/${kv_dir}")
    endif()
    set(kv_dll "${kv_dir}/kvscript.dll")
    if(NOT kv_dll MATCHES "^[A-Za-z]:")
      set(kv_dll "Z:${kv_dll}")
    endif()
    # A .reg string doubles its backslashes; a key name does not.
    string(REPLACE "/" "\\\\" kv_dll "${kv_dll}")
    set(kv_key "HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@korvel/kvscript")
    string(CONCAT kv_reg
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[${kv_key}]\r\n"
      "\"Path\"=\"${kv_dll}\"\r\n"
      "\"ProductName\"=\"Korvel Scripting Interface\"\r\n"
      "\"Description\"=\"Korvel Scripting Interface Plugin\"\r\n"
      "\"Version\"=\"${kv_version}\"\r\n\r\n"
      "[${kv_key}\\MimeTypes\\application/x-korvel-si-plugin]\r\n"
      "\"Description\"=\"Korvel Scripting Interface Plugin\"\r\n")
    message(STATUS "Installing: $ENV{DESTDIR}${kv_dir}/kvscript.reg")
    file(WRITE "$ENV{DESTDIR}${kv_dir}/kvscript.reg" "${kv_reg}")
  ]] COMPONENT plugins)
endif()

if(TARGET kvhost)
  include(GNUInstallDirs)
  install(TARGETS kvhost RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT host)
endif()
