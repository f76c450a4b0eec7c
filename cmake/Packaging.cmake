# What `cmake --install` puts in place and how CPack wraps it: a .deb on Linux, an NSIS
# installer on Windows.
#
# Linux layout under the prefix (configure with -DCMAKE_INSTALL_PREFIX=/usr for a package, so
# the helper path compiled into the client is where the package puts the helper):
#   bin/corvana                                      the client
#   share/corvana/assets/singbox/sing-box.exe        the core, when the build embeds none (the
#   share/corvana/assets/singbox/{geoip,geosite}-cn.srs    client's "<exe>/../share/corvana" candidate)
#   share/applications/com.corvana.client.desktop    named after the desktop file name the
#   share/icons/hicolor/…/apps/com.corvana.client.*  client reports (Wayland app id)
#   lib/corvana/corvana-core-helper                  elevated core (CoreHelper.cmake)
#   lib/corvana/corvana-core-guard                   its document checker
#   share/polkit-1/actions/com.corvana.client.policy
#
# A release build embeds the real core and rule sets in the client (CoreAssets.cmake); a build
# without them ships the stand-in core and the rule sets it compiled, and the digest the
# helper checks is always that of the core the package carries.

include(GNUInstallDirs)

# The branded name shown in menus: the build table's title, as the client shows it.
file(READ "${CORVANA_CONFIG_FILE}" _corvana_table)
string(JSON CORVANA_DISPLAY_NAME ERROR_VARIABLE _title_error GET "${_corvana_table}" title)
if(_title_error OR CORVANA_DISPLAY_NAME STREQUAL "")
  set(CORVANA_DISPLAY_NAME "Corvana")
endif()

if(WIN32)
  # The DLLs the client links that are not Qt's (OpenSSL, zlib, qtkeychain, QCoro's are
  # header-only): found in the folders of the libraries CMake resolved, plus any named in
  # CORVANA_RUNTIME_DLL_DIRS (a vcpkg tree's bin folder, for instance).
  set(CORVANA_RUNTIME_DLL_DIRS "" CACHE STRING "Extra folders searched for the client's DLLs when installing")
  install(TARGETS corvana RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" RUNTIME_DEPENDENCY_SET corvana_runtime)
  set(_dll_dirs ${CORVANA_RUNTIME_DLL_DIRS})
  # Imported targets are seen only in the folder that found them (src/).
  find_package(Qt6Keychain REQUIRED)
  get_target_property(_keychain_lib qt6keychain LOCATION)
  foreach(_lib IN ITEMS "${OPENSSL_CRYPTO_LIBRARY}" "${ZLIB_LIBRARY}" "${_keychain_lib}")
    if(_lib AND EXISTS "${_lib}")
      get_filename_component(_lib_dir "${_lib}" DIRECTORY)
      list(APPEND _dll_dirs "${_lib_dir}" "${_lib_dir}/../bin")
    endif()
  endforeach()
  install(RUNTIME_DEPENDENCY_SET corvana_runtime
    DESTINATION "${CMAKE_INSTALL_BINDIR}"
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    # Qt's own libraries come with windeployqt below, the system's stay with the system.
    POST_EXCLUDE_REGEXES "[/\\\\][Ss]ystem32[/\\\\]" "[/\\\\]Qt6[A-Za-z]*\\.dll$"
    DIRECTORIES ${_dll_dirs})
else()
  install(TARGETS corvana RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

set(_core_asset_dir "${CMAKE_INSTALL_DATADIR}/corvana/assets/singbox")
if(NOT CORVANA_CORE_BINARY)
  if(TARGET corvana-standin-core)
    # Copied byte for byte: the digest compiled into the client and the helper is this file's.
    install(PROGRAMS "$<TARGET_FILE:corvana-standin-core>" DESTINATION "${_core_asset_dir}" RENAME sing-box.exe)
  else()
    message(WARNING "No core to install: pass CORVANA_CORE_BINARY or build the tools (stand-in core)")
  endif()
endif()
if(NOT CORVANA_RULESET_DIR AND TARGET corvana-standin-core)
  install(FILES "$<TARGET_FILE_DIR:corvana>/assets/singbox/geoip-cn.srs"
                "$<TARGET_FILE_DIR:corvana>/assets/singbox/geosite-cn.srs"
          DESTINATION "${_core_asset_dir}")
endif()

set(CPACK_PACKAGE_NAME "corvana")
set(CPACK_PACKAGE_VENDOR "Corvana")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Corvana maintainers <maintainers@corvana.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for V2Board-family proxy subscriptions")
set(CPACK_PACKAGE_DESCRIPTION
    "Signs in to a V2Board, XBoard or XiaoV2Board panel, shows the plan, traffic and expiry, \
sells and renews plans, and routes this computer's traffic through the sing-box proxy core, \
either as the desktop's proxy setting or, with administrator rights, through a TUN adapter.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://corvana.invalid/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Corvana")
set(CPACK_PACKAGE_EXECUTABLES "corvana;${CORVANA_DISPLAY_NAME}")

if(WIN32)
  # Qt's own DLLs, QML modules and plugins beside corvana.exe. Qt 6.4 has no deploy-script
  # helper for QML applications yet, so windeployqt runs on the staged tree.
  find_program(CORVANA_WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/bin" "${Qt6_DIR}/../../../bin")
  if(CORVANA_WINDEPLOYQT)
    install(CODE "
      execute_process(COMMAND \"${CORVANA_WINDEPLOYQT}\" --release --no-translations --no-system-d3d-compiler
                              --qmldir \"${CMAKE_SOURCE_DIR}/qml\"
                              \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvana.exe\"
                      RESULT_VARIABLE _deploy_result)
      if(NOT _deploy_result EQUAL 0)
        message(FATAL_ERROR \"windeployqt failed: \${_deploy_result}\")
      endif()")
  else()
    message(WARNING "windeployqt not found: the installer will lack Qt's libraries")
  endif()

  set(CPACK_GENERATOR "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "Corvana-${PROJECT_VERSION}-win64-setup")
  set(CPACK_NSIS_DISPLAY_NAME "${CORVANA_DISPLAY_NAME}")
  set(CPACK_NSIS_PACKAGE_NAME "${CORVANA_DISPLAY_NAME}")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\corvana.exe")
  set(CPACK_NSIS_MUI_ICON "${CMAKE_SOURCE_DIR}/assets/tray_icon.ico")
  set(CPACK_NSIS_MUI_UNIICON "${CMAKE_SOURCE_DIR}/assets/tray_icon.ico")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # Program Files for all users: the elevated helper must sit where only administrators write.
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # The elevated core's copy and its runtime folder are made by the helper, not by the
  # installer; the uninstaller (itself elevated) removes them with the rest.
  # ($APPDATA in the all-users context is %ProgramData%.)
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "SetShellVarContext all\n  RMDir /r '$APPDATA\\\\Corvana'")
  # The same tree as an MSI (cpack -G WIX, WiX 3). The upgrade code never changes, so a newer
  # MSI replaces an installed older one.
  set(CPACK_WIX_UPGRADE_GUID "AA4072C2-3A3E-48F4-B708-3782BAE7B64A")
  set(CPACK_WIX_PRODUCT_ICON "${CMAKE_SOURCE_DIR}/assets/tray_icon.ico")
  set(CPACK_WIX_PROGRAM_MENU_FOLDER "${CORVANA_DISPLAY_NAME}")
else()
  configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/com.corvana.client.desktop.in"
                 "${CMAKE_BINARY_DIR}/packaging/com.corvana.client.desktop" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/com.corvana.client.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${CMAKE_SOURCE_DIR}/assets/tray_icon.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME com.corvana.client.svg)
  install(FILES "${CMAKE_SOURCE_DIR}/assets/tray_icon.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps" RENAME com.corvana.client.png)

  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "net")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # Libraries the executables link come from dpkg-shlibdeps; what Qt loads at run time (QML
  # modules, the SVG image plugin) does not show up there and is named here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-shapes, \
qml6-module-qtqml-workerscript, qml6-module-qtqml-models, libqt6svg6")
  # pkexec for enhanced (TUN) mode, gsettings for the GNOME proxy setting, the CJK typeface the
  # interface is drawn in, the web engine of the live-chat page, and Wayland sessions.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
      "pkexec | policykit-1, libglib2.0-bin, fonts-noto-cjk, fonts-noto-color-emoji, qml6-module-qtwebengine, qt6-wayland")
  configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/postrm.in" "${CMAKE_BINARY_DIR}/packaging/postrm" @ONLY)
  configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/postinst.in" "${CMAKE_BINARY_DIR}/packaging/postinst" @ONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/packaging/postinst;${CMAKE_BINARY_DIR}/packaging/postrm")
  # adduser creates the core's system account in postinst.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", adduser")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  # The client only; the core keeps its bytes, or its digest would no longer match.
  set(CPACK_STRIP_FILES "${CMAKE_INSTALL_BINDIR}/corvana")
endif()

include(CPack)
