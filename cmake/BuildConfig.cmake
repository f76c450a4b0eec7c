# Turns the chosen build configuration table (a flat JSON object of text values) into a
# generated C++ source, so the table is part of the binary and nothing reads it at run time.

string(LENGTH "${CORVANA_OBFUSCATION_KEY}" _key_len)
if(NOT _key_len EQUAL 32 OR NOT CORVANA_OBFUSCATION_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "CORVANA_OBFUSCATION_KEY must be 32 hexadecimal digits")
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CORVANA_CONFIG_FILE}")
file(READ "${CORVANA_CONFIG_FILE}" _table)
string(JSON _type TYPE "${_table}")
if(NOT _type STREQUAL "OBJECT")
  message(FATAL_ERROR "${CORVANA_CONFIG_FILE}: the table must be a JSON object")
endif()

# Every byte is written as a hexadecimal escape inside its own literal piece, so no value
# can end the literal or run into the next escape.
function(_corvana_cxx_literal text out)
  string(HEX "${text}" _hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\"\"\\\\x\\1" _esc "${_hex}")
  set(${out} "u8\"${_esc}\"" PARENT_SCOPE)
endfunction()

string(JSON _count LENGTH "${_table}")
set(_entries "")
if(_count GREATER 0)
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    string(JSON _key MEMBER "${_table}" ${_i})
    string(JSON _vtype TYPE "${_table}" "${_key}")
    if(NOT _vtype STREQUAL "STRING")
      message(FATAL_ERROR "${CORVANA_CONFIG_FILE}: value of \"${_key}\" must be a text")
    endif()
    string(JSON _value GET "${_table}" "${_key}")
    _corvana_cxx_literal("${_key}" _k)
    _corvana_cxx_literal("${_value}" _v)
    string(APPEND _entries "    {${_k}, ${_v}},\n")
  endforeach()
endif()

string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1, " CORVANA_KEY_BYTES "${CORVANA_OBFUSCATION_KEY}")
set(CORVANA_CONFIG_ENTRIES "${_entries}")
set(CORVANA_CONFIG_SOURCE "${CMAKE_BINARY_DIR}/generated/build_config_table.cpp")
configure_file("${CMAKE_SOURCE_DIR}/cmake/build_config_table.cpp.in" "${CORVANA_CONFIG_SOURCE}" @ONLY)
message(STATUS "Build configuration: ${CORVANA_CONFIG_FILE} (${_count} keys)")
