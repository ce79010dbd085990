# Checks the layout of the tree: its rooms, their floors, and how includes
# name files. Anything that breaks a rule fails with the offending lines.
#
#   cmake -DSOURCE_DIR=<repo> -P cmake/CheckLayers.cmake
#
# 1. Rooms. Every file of src/ belongs to a room: its first folder, or
#    "main" for src/main.cpp. A room may include itself and the rooms on
#    the floors below it; rooms on one floor never include each other (gui
#    and cli), and no room includes one above it:
#
#      main                      floor 5
#      gui        cli            floor 4
#      fleet                     floor 3
#      history                   floor 2
#      core                      floor 1
#      platform                  floor 0
#
#    The simulator (sim/) shares no protocol code with the program: of src/
#    it includes platform/ only.
# 2. Floors of the core. Each file of src/core belongs to a component (its
#    first folder below core/, or the group of a top-level file), and a
#    component may include only itself and the components below it in the
#    list below.
# 3. One include root. In src/, tests/, bench/, fuzz/, tools/ and sim/, an
#    include of one of src/'s files names it from src/ ("fleet/fleetrun.h"):
#    no "../" or "./", no bare name, no path from inside a room.

cmake_policy(VERSION 3.21)

# Rooms and their floors.
set(rooms platform core history fleet cli gui main)
set(floor_platform 0)
set(floor_core 1)
set(floor_history 2)
set(floor_fleet 3)
set(floor_cli 4)
set(floor_gui 4)
set(floor_main 5)
list(JOIN rooms ", " roomList)

# Components of the core, lowest first.
set(layers
  text
  base        # the settings record, display flags, speed and ROM tables
  link
  settings
  events      # value types the core emits and front ends read
  image
  boot
  rw
  xport
  engine
  module
  search
  update
  engineering
  session
)
# Top-level files of src/core and the component they belong to.
set(top_envsettings base)
set(top_displayflags base)
set(top_ticktimer base)
set(top_threadhandover base)
set(top_threadreaper base)
set(top_logcategories base)
set(top_corestatus events)
set(top_appcore session)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
set(src "${SOURCE_DIR}/src")

# room_of(<path relative to src/> out): the room, or "?<path>" for none.
function(room_of rel out)
  if(rel STREQUAL "main.cpp")
    set(${out} main PARENT_SCOPE)
    return()
  endif()
  string(FIND "${rel}" "/" slash)
  if(slash EQUAL -1)
    set(${out} "?${rel}" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${rel}" 0 ${slash} dir)
  if(NOT dir IN_LIST rooms OR dir STREQUAL "main")
    set(${out} "?${rel}" PARENT_SCOPE)
  else()
    set(${out} "${dir}" PARENT_SCOPE)
  endif()
endfunction()

# component_of(<path relative to src/core/> out): the core's component.
function(component_of rel out)
  string(FIND "${rel}" "/" slash)
  if(slash EQUAL -1)
    get_filename_component(stem "${rel}" NAME_WE)
    if(NOT DEFINED top_${stem})
      set(${out} "?${rel}" PARENT_SCOPE)
      return()
    endif()
    set(${out} "${top_${stem}}" PARENT_SCOPE)
  else()
    string(SUBSTRING "${rel}" 0 ${slash} dir)
    set(${out} "${dir}" PARENT_SCOPE)
  endif()
endfunction()

set(patterns)
foreach(ext h hpp cpp c ui)
  list(APPEND patterns "${src}/*.${ext}")
endforeach()
file(GLOB_RECURSE srcFiles RELATIVE "${src}" ${patterns})
# Every file of src/ by its name alone, to tell a bare include from an outside one.
foreach(rel IN LISTS srcFiles)
  get_filename_component(name "${rel}" NAME)
  set("file_${name}" "${rel}")
endforeach()

set(checked)
foreach(top tests bench fuzz tools sim)
  set(patterns)
  foreach(ext h hpp cpp c)
    list(APPEND patterns "${SOURCE_DIR}/${top}/*.${ext}")
  endforeach()
  file(GLOB_RECURSE more ${patterns})
  list(APPEND checked ${more})
endforeach()
foreach(rel IN LISTS srcFiles)
  list(APPEND checked "${src}/${rel}")
endforeach()

set(faults "")
foreach(file IN LISTS checked)
  file(RELATIVE_PATH fileRel "${SOURCE_DIR}" "${file}")
  get_filename_component(dir "${file}" DIRECTORY)
  set(from "")
  set(fromComponent "")
  string(FIND "${fileRel}" "src/" inSrc)
  string(FIND "${fileRel}" "sim/" inSim)
  if(inSrc EQUAL 0)
    string(SUBSTRING "${fileRel}" 4 -1 rel)
    room_of("${rel}" from)
    if(from MATCHES "^\\?")
      string(APPEND faults "  ${fileRel}: in no room (a room is one of: ${roomList})\n")
      continue()
    endif()
    if(from STREQUAL "core")
      string(SUBSTRING "${rel}" 5 -1 coreRel)
      component_of("${coreRel}" fromComponent)
      if(NOT fromComponent IN_LIST layers)
        string(APPEND faults "  ${fileRel}: component '${fromComponent}' is not in the core's layer list\n")
        continue()
      endif()
    endif()
  endif()
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    if(name MATCHES "(^|/)\\.\\.?/")
      string(APPEND faults "  ${fileRel}: includes \"${name}\": name it from src/, without ../ or ./\n")
      continue()
    endif()
    if(NOT EXISTS "${src}/${name}" OR IS_DIRECTORY "${src}/${name}")
      get_filename_component(base "${name}" NAME)
      if(NOT DEFINED "file_${base}")
        continue() # not one of src/'s files (a generated, a system or a local header)
      endif()
      if(NOT inSrc EQUAL 0 AND (EXISTS "${dir}/${name}" OR EXISTS "${SOURCE_DIR}/tests/common/${name}"))
        continue() # the test's own header of the same name
      endif()
      string(APPEND faults "  ${fileRel}: includes \"${name}\": write \"${file_${base}}\"\n")
      continue()
    endif()
    room_of("${name}" to)
    if(to MATCHES "^\\?")
      string(APPEND faults "  ${fileRel}: includes \"${name}\", which is in no room\n")
      continue()
    endif()
    if(inSim EQUAL 0)
      if(NOT to STREQUAL "platform")
        string(APPEND faults "  ${fileRel}: includes \"${name}\": the simulator uses platform/ of src/, nothing else\n")
      endif()
      continue()
    endif()
    if(NOT inSrc EQUAL 0)
      continue() # tests, benchmarks, fuzzers and tools may use any room
    endif()
    if(to STREQUAL from)
      if(from STREQUAL "core")
        string(SUBSTRING "${name}" 5 -1 coreRel)
        component_of("${coreRel}" toComponent)
        if(NOT toComponent STREQUAL fromComponent)
          list(FIND layers "${fromComponent}" fromRank)
          list(FIND layers "${toComponent}" toRank)
          if(toRank EQUAL -1 OR toRank GREATER fromRank)
            string(APPEND faults "  ${fileRel} (core/${fromComponent}) includes \"${name}\" (core/${toComponent}), which is above it\n")
          endif()
        endif()
      endif()
      continue()
    endif()
    if(floor_${to} EQUAL floor_${from})
      string(APPEND faults "  ${fileRel} (${from}) includes \"${name}\" (${to}): ${from} and ${to} stand side by side and never include each other\n")
    elseif(floor_${to} GREATER floor_${from})
      string(APPEND faults "  ${fileRel} (${from}) includes \"${name}\" (${to}), which is above it\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Layout of the tree broken:\n${faults}")
endif()
list(LENGTH checked count)
message(STATUS "layout: ok (${count} files; rooms ${roomList}; the core's floors)")
