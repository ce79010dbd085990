# Install rules and the Debian package (cpack -G DEB).
#
# Installs both executables, their manual pages and the package's Debian
# documents; with the window also the desktop entry, its icon in the hicolor
# sizes and the AppStream metadata. Qt's Japanese translation of the standard
# buttons comes from the system: the package depends on it, and a plain
# `cmake --install` can copy it beside the program (ZP4_INSTALL_QT_TRANSLATION).

include(GNUInstallDirs)

set(ZP4_APP_ID org.zp4.zp4update)
set(ZP4_RELEASE_DATE 2026-12-15)  # of PROJECT_VERSION, for the AppStream metadata
set(ZP4_PACKAGE_MAINTAINER "ZP4 Tool Maintainers <zp4-tools@example.com>" CACHE STRING
  "Maintainer field of the Debian package")
option(ZP4_INSTALL_QT_TRANSLATION
  "Install Qt's Japanese translation (qtbase_ja.qm) beside the program, for systems without it" OFF)

set(pkgdir ${CMAKE_SOURCE_DIR}/packaging)
set(out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${out})

find_program(ZP4_GZIP gzip REQUIRED)
# Debian wants manual pages and the changelog compressed with -9n (no name,
# no time stamp), so packages built from the same source are identical.
function(zp4_gzip_file input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ZP4_GZIP} -9n -c ${input} > ${output}
    DEPENDS ${input} VERBATIM)
endfunction()

set(gzipped)
foreach(page zp4update zp4-devsim)
  configure_file(${pkgdir}/man/${page}.1 ${out}/${page}.1 @ONLY)
  zp4_gzip_file(${out}/${page}.1 ${out}/${page}.1.gz)
  list(APPEND gzipped ${out}/${page}.1.gz)
endforeach()
zp4_gzip_file(${pkgdir}/changelog ${out}/changelog.gz)
list(APPEND gzipped ${out}/changelog.gz)
add_custom_target(zp4_install_files ALL DEPENDS ${gzipped})

install(TARGETS zp4update zp4-devsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${out}/zp4update.1.gz ${out}/zp4-devsim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkgdir}/copyright ${out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zp4update)

if(ZP4_BUILD_GUI)
  set(ZP4_ICON_SIZES 16 22 24 32 48 64 128 256)
  set(icons)
  foreach(size IN LISTS ZP4_ICON_SIZES)
    list(APPEND icons ${out}/icons/${size}x${size}/apps/zp4update.png)
  endforeach()
  add_custom_command(OUTPUT ${icons}
    COMMAND zp4_genicons ${out}/icons ${ZP4_ICON_SIZES}
    DEPENDS zp4_genicons VERBATIM)
  add_custom_target(zp4_icons ALL DEPENDS ${icons})
  install(DIRECTORY ${out}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

  configure_file(${pkgdir}/${ZP4_APP_ID}.metainfo.xml ${out}/${ZP4_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${pkgdir}/${ZP4_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${out}/${ZP4_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  if(ZP4_INSTALL_QT_TRANSLATION)
    # The program looks for it in translations/ beside itself.
    get_target_property(qmake Qt6::qmake IMPORTED_LOCATION)
    execute_process(COMMAND ${qmake} -query QT_INSTALL_TRANSLATIONS
      OUTPUT_VARIABLE qt_translations OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS ${qt_translations}/qtbase_ja.qm)
      message(FATAL_ERROR "ZP4_INSTALL_QT_TRANSLATION: no qtbase_ja.qm in ${qt_translations} "
        "(Debian: apt-get install qt6-translations-l10n)")
    endif()
    install(FILES ${qt_translations}/qtbase_ja.qm DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
  endif()
endif()

# ---- The Debian package ----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zp4update)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZP4_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update tool for ZP4 R/W modules on a LAN")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZP4_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from what the executables link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so shlibdeps cannot see them: Qt's SQL drivers for the
# update history (a SQLite file, or a PostgreSQL server shared by a line).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql")
if(ZP4_BUILD_GUI)
  # The standard buttons in Japanese, also loaded at run time.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-translations-l10n")
endif()
# The body only: CPack puts the summary first, indents every line and marks
# the empty line as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"zp4update rewrites the firmware of a ZP4 R/W module (RX-family
microcontroller) through the X-Port LAN module in front of it: it finds
the module at its serial speed, checks its model, runs the RX boot-mode
protocol to erase and program the user area, proves the result with the
module's CRC and reads back the new ROM version. OK means the module runs
the image that was sent; anything else is NG, with advice.

It has a window, a batch mode for production lines, and zp4-devsim, a
simulator of the X-Port and the module for trying it without hardware.")
include(CPack)
