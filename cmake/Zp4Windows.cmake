# The Windows program: executables, their resources, the folder layout the
# installer packs (cmake --install) and the check of what it deploys.
#
#   zp4update.exe      the window program (GUI subsystem: no console opens
#                      when it is started from the Start menu or Explorer)
#   zp4update-cli.exe  the same program as a console program, for batch mode,
#                      --scan and --history from cmd or PowerShell: the shell
#                      waits for it, and stdout, stderr and the exit status
#                      reach the caller as they do on Linux
#   zp4-devsim.exe     the device simulator
#
# Everything installs into one folder: the executables, the Qt and MinGW
# runtime DLLs and the plugins from packaging/windows/deploy.txt, and Qt's
# Japanese translation in translations/.

set(zp4_win ${CMAKE_SOURCE_DIR}/packaging/windows)
set(zp4_gen ${ZP4_GENERATED_DIR})
if(NOT DEFINED ZP4_QT_MINGW_PREFIX)
  get_filename_component(ZP4_QT_MINGW_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
endif()
set(ZP4_QT_MINGW_PREFIX "${ZP4_QT_MINGW_PREFIX}" CACHE PATH "The MinGW Qt the program is built against")

# Resources: the icon drawn by the window's own code, and the version.
function(zp4_windows_resource target name description)
  set(ZP4_RC_NAME ${name})
  set(ZP4_RC_DESCRIPTION "${description}")
  set(ZP4_ICO_FILE ${zp4_gen}/zp4update.ico)
  configure_file(${zp4_win}/zp4update.rc.in ${zp4_gen}/${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${zp4_gen}/${name}.rc)
  if(TARGET zp4_genicons)
    set_source_files_properties(${zp4_gen}/${name}.rc PROPERTIES OBJECT_DEPENDS ${zp4_gen}/zp4update.ico)
  endif()
endfunction()

if(ZP4_BUILD_GUI)
  add_custom_command(OUTPUT ${zp4_gen}/zp4update.ico
    COMMAND zp4_genicons --ico ${zp4_gen}/zp4update.ico 16 20 24 32 40 48 64 128 256
    DEPENDS zp4_genicons VERBATIM)
  add_custom_target(zp4_ico ALL DEPENDS ${zp4_gen}/zp4update.ico)

  set_target_properties(zp4update PROPERTIES WIN32_EXECUTABLE ON)
  zp4_windows_resource(zp4update zp4update "ZP4 firmware update tool")
  add_dependencies(zp4update zp4_ico)

  # The console twin: the same entry point and libraries.
  qt_add_executable(zp4update-cli ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(zp4update-cli PRIVATE zp4gui zp4cli)
  target_compile_definitions(zp4update-cli PRIVATE ZP4_WITH_WINDOW=1)
  set_target_properties(zp4update-cli PROPERTIES WIN32_EXECUTABLE OFF)
  zp4_warnings(zp4update-cli)
  zp4_windows_resource(zp4update-cli zp4update-cli "ZP4 firmware update tool (console)")
  add_dependencies(zp4update-cli zp4_ico)
  set(zp4_programs zp4update zp4update-cli zp4-devsim)
else()
  set(zp4_programs zp4update zp4-devsim)
endif()

# ---- What the installer lays out -------------------------------------------
file(STRINGS ${zp4_win}/deploy.txt zp4_deploy_lines REGEX "^[^#]")
set(zp4_deploy_files)
foreach(line IN LISTS zp4_deploy_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(GET fields 0 source)
  list(LENGTH fields n)
  set(dest .)
  if(n GREATER 1)
    list(GET fields 1 dest)
  endif()
  if(NOT EXISTS ${ZP4_QT_MINGW_PREFIX}/${source})
    message(FATAL_ERROR "packaging/windows/deploy.txt: ${source} is not in ${ZP4_QT_MINGW_PREFIX}")
  endif()
  install(FILES ${ZP4_QT_MINGW_PREFIX}/${source} DESTINATION ${dest})
  list(APPEND zp4_deploy_files ${ZP4_QT_MINGW_PREFIX}/${source})
endforeach()
install(TARGETS ${zp4_programs} RUNTIME DESTINATION .)

if(ZP4_BUILD_GUI)
  # Qt's translation files are the same on every system: the host's serves.
  find_file(ZP4_QTBASE_JA qtbase_ja.qm
    PATHS ${QT_HOST_PATH}/share/qt6/translations /usr/share/qt6/translations
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ZP4_QTBASE_JA)
    message(FATAL_ERROR "No qtbase_ja.qm on the build machine (Debian: apt-get install qt6-translations-l10n)")
  endif()
  install(FILES ${ZP4_QTBASE_JA} DESTINATION translations)
  # The build tree's programs (the tests) find it as the installed ones do.
  file(COPY ${ZP4_QTBASE_JA} DESTINATION ${CMAKE_BINARY_DIR}/translations)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME copyright.txt)
endif()

# The build fails when the list and the executables disagree.
find_program(ZP4_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
set(zp4_deploy_roots)
foreach(program IN LISTS zp4_programs)
  list(APPEND zp4_deploy_roots $<TARGET_FILE:${program}>)
endforeach()
add_custom_target(zp4_deploy_check ALL
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZP4_MINGW_OBJDUMP} -DQT_BIN=${ZP4_QT_MINGW_PREFIX}/bin
    "-DROOTS=${zp4_deploy_roots}" "-DDEPLOYED=${zp4_deploy_files}"
    -P ${CMAKE_SOURCE_DIR}/cmake/Zp4WindowsDeploy.cmake
  DEPENDS ${zp4_programs} ${zp4_win}/deploy.txt
  COMMENT "Checking packaging/windows/deploy.txt against what the programs import" VERBATIM)
