# The privileged side of TUN mode on Linux and the digest of the core the build ships.
#
# An elevated core runs only from a directory that only root can change: the helper
# (corvana-core-helper) is installed there root-owned, copies in the client's core after its
# SHA-256 matched the digest compiled into the build, and runs it in a root-only runtime
# directory. `cmake --install` puts the helper and the polkit action in place.

set(CORVANA_CORE_HELPER_DIR "${CMAKE_INSTALL_PREFIX}/lib/corvana" CACHE PATH
    "Root-owned directory of the privileged core helper and the elevated core")
set(CORVANA_CORE_RUNTIME_DIR "/var/lib/corvana" CACHE PATH
    "Root-owned working directory of the elevated core (its document, cache and rule sets)")
# The elevated core runs as this system account with only the network capabilities TUN needs;
# the Debian package creates it (postinst). Without it the helper refuses to start the core.
set(CORVANA_CORE_ACCOUNT "corvana-core" CACHE STRING "System account the elevated core runs as")

# The helper's folder relative to the prefix when it lives under it, so that a package (CPack
# stages the prefix elsewhere) carries it instead of writing to the build machine.
function(_corvana_helper_destination out)
  file(RELATIVE_PATH _dest "${CMAKE_INSTALL_PREFIX}" "${CORVANA_CORE_HELPER_DIR}")
  if(_dest MATCHES "^\\.\\.(/|$)" OR IS_ABSOLUTE "${_dest}")
    set(_dest "${CORVANA_CORE_HELPER_DIR}")
  endif()
  set(${out} "${_dest}" PARENT_SCOPE)
endfunction()

# The document checker the helper runs before the core, installed beside the helper.
function(corvana_install_core_guard target)
  _corvana_helper_destination(_dest)
  install(TARGETS ${target} RUNTIME DESTINATION "${_dest}")
endfunction()

# Generates <binary dir>/generated/shipped_core_digest.h for target
# and the helper script, from the embedded core or the core staged beside the client.
function(corvana_generate_core_identity target)
  set(_gen_dir "${CMAKE_BINARY_DIR}/generated")
  set(_header "${_gen_dir}/shipped_core_digest.h")
  set(_helper "${CMAKE_BINARY_DIR}/packaging/corvana-core-helper")
  set(_template "${CMAKE_SOURCE_DIR}/packaging/linux/corvana-core-helper.in")
  set(_helper_path "${CORVANA_CORE_HELPER_DIR}/corvana-core-helper")
  set(_depends "${_template}" "${CMAKE_SOURCE_DIR}/cmake/GenerateCoreHelper.cmake")
  if(CORVANA_CORE_BINARY)
    get_filename_component(_core "${CORVANA_CORE_BINARY}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    list(APPEND _depends "${_core}")
  elseif(CORVANA_BUILD_TOOLS)
    set(_core "$<TARGET_FILE:corvana-standin-core>")
    list(APPEND _depends corvana-standin-core)
  else()
    set(_core "")
  endif()
  add_custom_command(
    OUTPUT "${_header}" "${_helper}"
    COMMAND ${CMAKE_COMMAND} "-DCORE_FILE=${_core}" "-DTEMPLATE=${_template}" "-DHEADER_OUT=${_header}"
            "-DHELPER_OUT=${_helper}" "-DHELPER_PATH=${_helper_path}" "-DRUNTIME_DIR=${CORVANA_CORE_RUNTIME_DIR}"
            "-DCORE_ACCOUNT=${CORVANA_CORE_ACCOUNT}"
            -P "${CMAKE_SOURCE_DIR}/cmake/GenerateCoreHelper.cmake"
    DEPENDS ${_depends}
    COMMENT "Recording the digest of the shipped core"
    VERBATIM)
  target_sources(${target} PRIVATE "${_header}")
  target_include_directories(${target} PRIVATE "${_gen_dir}")

  if(NOT WIN32)
    set(CORE_HELPER_PATH "${_helper_path}")
    configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/com.corvana.client.policy.in"
                   "${CMAKE_BINARY_DIR}/packaging/com.corvana.client.policy" @ONLY)
    _corvana_helper_destination(_helper_dest)
    install(PROGRAMS "${_helper}" DESTINATION "${_helper_dest}")
    # polkit reads actions from /usr/share/polkit-1/actions only; under another prefix pkexec
    # still runs the helper, with its generic prompt.
    install(FILES "${CMAKE_BINARY_DIR}/packaging/com.corvana.client.policy"
            DESTINATION "share/polkit-1/actions")
  endif()
endfunction()
