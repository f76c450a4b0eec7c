# The chosen build configuration table becomes a generated C++ source at build time, so the
# table is part of the binary and nothing reads it at run time. A small host tool does the
# conversion because CMake's own JSON reader does not keep member order.

string(LENGTH "${CORVANA_OBFUSCATION_KEY}" _key_len)
if(NOT _key_len EQUAL 32 OR NOT CORVANA_OBFUSCATION_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "CORVANA_OBFUSCATION_KEY must be 32 hexadecimal digits")
endif()
get_filename_component(CORVANA_CONFIG_FILE "${CORVANA_CONFIG_FILE}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
if(NOT EXISTS "${CORVANA_CONFIG_FILE}")
  message(FATAL_ERROR "CORVANA_CONFIG_FILE ${CORVANA_CONFIG_FILE} does not exist")
endif()

add_executable(corvana-config-gen "${CMAKE_SOURCE_DIR}/tools/config_gen/main.cpp")
target_link_libraries(corvana-config-gen PRIVATE nlohmann_json::nlohmann_json)

set(CORVANA_CONFIG_SOURCE "${CMAKE_BINARY_DIR}/generated/build_config_table.cpp")

# Called from the directory of the target that compiles the table: a custom command's output
# is only known to targets of its own directory.
function(corvana_generate_build_config)
add_custom_command(
  OUTPUT "${CORVANA_CONFIG_SOURCE}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/generated"
  COMMAND corvana-config-gen "${CORVANA_CONFIG_FILE}" "${CORVANA_OBFUSCATION_KEY}" "${CORVANA_CONFIG_SOURCE}"
  DEPENDS corvana-config-gen "${CORVANA_CONFIG_FILE}"
  COMMENT "Generating the build configuration table from ${CORVANA_CONFIG_FILE}"
  VERBATIM)
set_source_files_properties("${CORVANA_CONFIG_SOURCE}" PROPERTIES GENERATED TRUE SKIP_AUTOGEN ON)
endfunction()
message(STATUS "Build configuration: ${CORVANA_CONFIG_FILE}")
