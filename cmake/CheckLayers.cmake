# Checks the layering of the core: each file of src/core belongs to a
# component (its first folder, or the group of a top-level file), and a
# component may include only itself and components below it in the order
# below. Anything else (an include upwards, two components including each
# other, a component missing from the list) fails with the offending lines.
#
#   cmake -DSOURCE_DIR=<repo> -P cmake/CheckLayers.cmake

# Lowest first.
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
set(core "${SOURCE_DIR}/src/core")

function(component_of path out)
  file(RELATIVE_PATH rel "${core}" "${path}")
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

file(GLOB_RECURSE files "${core}/*.h" "${core}/*.cpp")
set(faults "")
set(edges "")
foreach(file IN LISTS files)
  component_of("${file}" from)
  list(FIND layers "${from}" fromRank)
  if(fromRank EQUAL -1)
    string(APPEND faults "  ${file}: component '${from}' is not in the layer list\n")
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    get_filename_component(dir "${file}" DIRECTORY)
    get_filename_component(target "${dir}/${name}" ABSOLUTE)
    if(NOT EXISTS "${target}")
      get_filename_component(target "${core}/${name}" ABSOLUTE)
    endif()
    if(NOT EXISTS "${target}")
      continue() # not one of ours (a generated or outside header)
    endif()
    string(FIND "${target}" "${core}/" inCore)
    if(NOT inCore EQUAL 0)
      string(APPEND faults "  ${file}: includes ${name}, outside the core\n")
      continue()
    endif()
    component_of("${target}" to)
    if(to STREQUAL from)
      continue()
    endif()
    list(FIND layers "${to}" toRank)
    if(toRank EQUAL -1 OR toRank GREATER fromRank)
      file(RELATIVE_PATH relFile "${core}" "${file}")
      string(APPEND faults "  ${relFile} (${from}) includes ${name} (${to}), which is above it\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Layering of src/core broken:\n${faults}")
endif()
message(STATUS "src/core layering: ok")
