# The generators of tools/ for the build machine, when the program is
# cross-built: tools/ is configured and built as a project of its own with
# the host's compiler and Qt, and its executables are imported under the
# names the rest of the build uses (zp4_genimage, zp4_gensounds, zp4_genicons).

include(ExternalProject)

set(zp4_host_dir ${CMAKE_BINARY_DIR}/host-tools)
set(zp4_host_tools zp4_genimage zp4_gensounds)
if(ZP4_BUILD_GUI)
  list(APPEND zp4_host_tools zp4_genicons)
endif()
set(zp4_host_byproducts)
foreach(tool IN LISTS zp4_host_tools)
  list(APPEND zp4_host_byproducts ${zp4_host_dir}/${tool})
endforeach()

ExternalProject_Add(zp4_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
  BINARY_DIR ${zp4_host_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DZP4_BUILD_GUI=${ZP4_BUILD_GUI}
             -DCMAKE_TOOLCHAIN_FILE= -DCMAKE_CXX_COMPILER=${ZP4_HOST_CXX}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${zp4_host_byproducts})

foreach(tool IN LISTS zp4_host_tools)
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${zp4_host_dir}/${tool})
  add_dependencies(${tool} zp4_host_tools)
endforeach()
