# Where `cmake --install` puts the plug-ins: where browsers look for them.
#
#   Linux   user (KV_INSTALL_USER=ON, the default): ~/.mozilla/plugins
#           system: <prefix>/lib/mozilla/plugins (with the prefix /usr that is
#           /usr/lib/mozilla/plugins, the folder browsers search)
#   macOS   user: ~/Library/Internet Plug-Ins; system: /Library/Internet Plug-Ins
#   Windows the DLL in <prefix>/plugins, plus kvscript.reg beside it, which
#           registers it under HKCU\Software\MozillaPlugins (merge it with regedit)
#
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
    set(KV_PLUGIN_INSTALL_DIR "lib/mozilla/plugins")
  endif()
endif()

foreach(plugin kvscript kvfiles)
  if(TARGET ${plugin})
    install(TARGETS ${plugin}
      LIBRARY DESTINATION "${KV_PLUGIN_INSTALL_DIR}" COMPONENT plugins
      RUNTIME DESTINATION "${KV_PLUGIN_INSTALL_DIR}" COMPONENT plugins
      BUNDLE DESTINATION "${KV_PLUGIN_INSTALL_DIR}" COMPONENT plugins)
  endif()
endforeach()

if(WIN32 AND TARGET kvscript)
  # Browsers on Windows find plug-ins through the registry; the file names
  # the DLL where this install puts it.
  file(TO_NATIVE_PATH "${CMAKE_INSTALL_PREFIX}/${KV_PLUGIN_INSTALL_DIR}/kvscript.dll" kv_dll)
  string(REPLACE "\\" "\\\\" kv_dll "${kv_dll}")
  set(kv_key "HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@korvel/kvscript")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/kvscript.reg"
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[${kv_key}]\r\n"
    "\"Path\"=\"${kv_dll}\"\r\n"
    "\"ProductName\"=\"Korvel Scripting Interface\"\r\n"
    "\"Description\"=\"Korvel Scripting Interface Plugin\"\r\n"
    "\"Version\"=\"1.0.0.1\"\r\n\r\n"
    "[${kv_key}\\MimeTypes\\application/x-korvel-si-plugin]\r\n"
    "\"Description\"=\"Korvel Scripting Interface Plugin\"\r\n")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/kvscript.reg"
    DESTINATION "${KV_PLUGIN_INSTALL_DIR}" COMPONENT plugins)
endif()

if(TARGET kvhost)
  include(GNUInstallDirs)
  install(TARGETS kvhost RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT host)
endif()
