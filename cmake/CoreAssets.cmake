# The proxy core and its rule sets as assets of the client.
#
# A release build embeds them as Qt resources under :/assets/singbox/ (the names the client
# looks up): pass CORVANA_CORE_BINARY and CORVANA_RULESET_DIR. Development, test and demo
# builds embed nothing; the client then finds the core beside itself, at
# <client dir>/assets/singbox/sing-box.exe, which corvana_stage_core_beside() puts there.

set(CORVANA_CORE_BINARY "" CACHE FILEPATH
    "Core executable embedded as the asset assets/singbox/sing-box.exe (release builds)")
set(CORVANA_RULESET_DIR "" CACHE PATH
    "Folder with geoip-cn.srs and geosite-cn.srs, embedded under assets/singbox/ (release builds)")

function(_corvana_core_asset_entry out alias file)
  get_filename_component(_abs "${file}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  if(NOT EXISTS "${_abs}" OR IS_DIRECTORY "${_abs}")
    message(FATAL_ERROR "Core asset ${_abs} does not exist")
  endif()
  string(REPLACE "&" "&amp;" _abs "${_abs}")
  string(REPLACE "<" "&lt;" _abs "${_abs}")
  set(${out} "${${out}}    <file alias=\"${alias}\">${_abs}</file>\n" PARENT_SCOPE)
endfunction()

# Embeds what the two options name into target; the asset lookup in `source` learns of it
# through CORVANA_EMBEDDED_CORE_ASSETS.
function(corvana_embed_core_assets target source)
  set(_entries "")
  if(CORVANA_CORE_BINARY)
    _corvana_core_asset_entry(_entries "assets/singbox/sing-box.exe" "${CORVANA_CORE_BINARY}")
  endif()
  if(CORVANA_RULESET_DIR)
    foreach(_name geoip-cn.srs geosite-cn.srs)
      _corvana_core_asset_entry(_entries "assets/singbox/${_name}" "${CORVANA_RULESET_DIR}/${_name}")
    endforeach()
  endif()
  if(_entries STREQUAL "")
    return()
  endif()
  # The executable is tens of megabytes: compiled as a resource object, not a C++ array.
  set(_qrc "${CMAKE_CURRENT_BINARY_DIR}/corvana_core_assets.qrc")
  file(CONFIGURE OUTPUT "${_qrc}"
       CONTENT "<RCC>\n  <qresource prefix=\"/\">\n${_entries}  </qresource>\n</RCC>\n")
  qt_add_big_resources(_objects "${_qrc}")
  target_sources(${target} PRIVATE ${_objects})
  set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_DEFINITIONS CORVANA_EMBEDDED_CORE_ASSETS)
  message(STATUS "Embedding core assets: ${CORVANA_CORE_BINARY} ${CORVANA_RULESET_DIR}")
endfunction()

# Copies the executable of core_target beside the client as
# <client dir>/assets/singbox/sing-box.exe (the client's local asset candidate) whenever
# core_target is built, and makes the client depend on it. For builds without an embedded
# core, such as one with the stand-in core of this tree.
function(corvana_stage_core_beside client core_target)
  add_custom_command(TARGET ${core_target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${client}>/assets/singbox"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${core_target}>"
            "$<TARGET_FILE_DIR:${client}>/assets/singbox/sing-box.exe"
    VERBATIM)
  add_dependencies(${client} ${core_target})
endfunction()
