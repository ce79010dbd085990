# Turns the build settings into C++ initialisers for buildconfig.h.

function(zp4_hex_bytes_to_initialiser out text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "[ ,]+" ";" bytes "${text}")
  list(LENGTH bytes n)
  if(NOT n EQUAL 16)
    message(FATAL_ERROR "An ID code needs 16 hex bytes, got ${n}: ${text}")
  endif()
  set(result "")
  foreach(b IN LISTS bytes)
    if(NOT b MATCHES "^[0-9A-Fa-f][0-9A-Fa-f]$")
      message(FATAL_ERROR "Not a hex byte in an ID code: ${b}")
    endif()
    string(APPEND result "0x${b}, ")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

if(NOT ZP4_PROG_GUARD MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "ZP4_PROG_GUARD must be nine decimal digits")
endif()
# The preset addresses follow the program's rule for every address (four
# decimal parts of one to three digits, each 0..255; a leading zero is not
# octal) and go into buildconfig.h in their normal form.
foreach(addr ZP4_PRESET_ADDRESS1 ZP4_PRESET_ADDRESS2)
  set(part "[0-9][0-9]?[0-9]?")
  if(NOT ${addr} MATCHES "^(${part})\\.(${part})\\.(${part})\\.(${part})$")
    message(FATAL_ERROR "${addr} must be a dotted IPv4 address: ${${addr}}")
  endif()
  set(octets "${CMAKE_MATCH_1};${CMAKE_MATCH_2};${CMAKE_MATCH_3};${CMAKE_MATCH_4}")
  set(normal "")
  foreach(octet IN LISTS octets)
    string(REGEX REPLACE "^0+([0-9])" "\\1" octet "${octet}")
    if(octet GREATER 255)
      message(FATAL_ERROR "${addr} must be a dotted IPv4 address: ${${addr}}")
    endif()
    list(APPEND normal "${octet}")
  endforeach()
  list(GET normal 0 first)
  list(JOIN normal "." normal)
  if(normal STREQUAL "0.0.0.0" OR normal STREQUAL "255.255.255.255" OR (first GREATER 223 AND first LESS 240))
    message(FATAL_ERROR "${addr} names no single host: ${normal}")
  endif()
  set(${addr} "${normal}")
endforeach()

zp4_hex_bytes_to_initialiser(ZP4_ID_CODE_A_INIT "${ZP4_ID_CODE_A}")
zp4_hex_bytes_to_initialiser(ZP4_ID_CODE_B_INIT "${ZP4_ID_CODE_B}")

set(ZP4_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/cmake/buildconfig.h.in" "${ZP4_GENERATED_DIR}/buildconfig.h" @ONLY)

# The same values as options of the device simulator, one a line, for the
# scripts that start zp4-devsim for this build (scripts/demo.sh,
# scripts/gui-netns.sh): the simulated module must know the build's guard
# digits and ID codes.
string(REGEX REPLACE "[ ,]+" "" ZP4_ID_CODE_A_HEX "${ZP4_ID_CODE_A}")
string(REGEX REPLACE "[ ,]+" "" ZP4_ID_CODE_B_HEX "${ZP4_ID_CODE_B}")
file(CONFIGURE OUTPUT "${ZP4_GENERATED_DIR}/devsim-module.args"
     CONTENT "--prog-guard\n${ZP4_PROG_GUARD}\n--id-code-a\n${ZP4_ID_CODE_A_HEX}\n--id-code-b\n${ZP4_ID_CODE_B_HEX}\n")

# The raw firmware image (resources/CMakeLists.txt makes it); the tests, the
# benchmarks and the simulator's users read it.
set(ZP4_IMAGE_BIN "${ZP4_GENERATED_DIR}/firmware.bin")
