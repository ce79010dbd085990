# Checks the Windows deploy list: every DLL that the programs, or a DLL or
# plugin on the list, import and that comes with the MinGW Qt must be on the
# list, and every DLL of the Qt's bin/ on the list must be imported by
# something. System DLLs (KERNEL32, WS2_32 ...) are Windows' own.
#
#   cmake -DOBJDUMP=... -DQT_BIN=<qt>/bin -DROOTS=a.exe;b.exe -DDEPLOYED=<files> -P Zp4WindowsDeploy.cmake

file(GLOB shipped RELATIVE ${QT_BIN} ${QT_BIN}/*.dll)
set(shipped_lower)
foreach(dll IN LISTS shipped)
  string(TOLOWER ${dll} lower)
  list(APPEND shipped_lower ${lower})
endforeach()

set(deployed_names)
foreach(file IN LISTS DEPLOYED)
  get_filename_component(name ${file} NAME)
  string(TOLOWER ${name} lower)
  list(APPEND deployed_names ${lower})
endforeach()

function(imports_of file out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" name)
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Every program and every deployed file is a root; a DLL of Qt's bin/ that
# a root imports is walked too.
set(queue ${ROOTS} ${DEPLOYED})
set(seen)
set(needed)
set(faults "")
while(queue)
  list(POP_FRONT queue file)
  if(file IN_LIST seen)
    continue()
  endif()
  list(APPEND seen ${file})
  imports_of(${file} names)
  foreach(name IN LISTS names)
    if(NOT name IN_LIST shipped_lower)
      continue() # Windows' own
    endif()
    list(APPEND needed ${name})
    if(NOT name IN_LIST deployed_names)
      get_filename_component(by ${file} NAME)
      string(APPEND faults "  ${by} needs ${name}, which deploy.txt does not list\n")
    endif()
    list(FIND shipped_lower ${name} i)
    list(GET shipped ${i} real)
    list(APPEND queue ${QT_BIN}/${real})
  endforeach()
endwhile()

foreach(file IN LISTS DEPLOYED)
  get_filename_component(dir ${file} DIRECTORY)
  get_filename_component(name ${file} NAME)
  string(TOLOWER ${name} lower)
  if(dir STREQUAL QT_BIN AND NOT lower IN_LIST needed)
    string(APPEND faults "  deploy.txt lists ${name}, which nothing imports\n")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "packaging/windows/deploy.txt disagrees with the programs:\n${faults}")
endif()
list(LENGTH DEPLOYED n)
message(STATUS "Windows deploy list: ${n} files, every import accounted for")
