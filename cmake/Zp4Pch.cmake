# Precompiled headers: the Qt headers nearly every file of a target includes
# are parsed once per target instead of once per file. The test executables
# without widgets (unit, simself, sim, e2e) have one header set and one set
# of flags, so all but the first reuse its precompiled header (REUSE_FROM).
#
# ccache can cache compilations that use a precompiled header only when told
# to ignore the header's time stamps and macros (its documented setting).

option(ZP4_PRECOMPILE_HEADERS "Precompile the Qt headers of the libraries and the tests" ON)

if(ZP4_PRECOMPILE_HEADERS AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
    ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
if(ZP4_PRECOMPILE_HEADERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Without it clang writes the build time into the header, and ccache never hits.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

set(ZP4_PCH_CORE <QByteArray> <QCoreApplication> <QHostAddress> <QJsonDocument> <QJsonObject>
  <QList> <QObject> <QString> <QStringList> <QTimer> <functional> <memory> <vector>)
# The widget headers most of the window's files include, not the whole
# module's umbrella header: precompiling all of Qt Widgets cost more than it
# saved (34 s against 9 s for this set, gcc -O2 -g).
set(ZP4_PCH_GUI ${ZP4_PCH_CORE} <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QVBoxLayout>
  <QHBoxLayout> <QPlainTextEdit> <QCheckBox> <QHeaderView> <QTableWidget> <QMessageBox> <QMenuBar> <QMenu>
  <QLineEdit> <QAction> <QPointer> <QUrl>)
set(ZP4_PCH_TEST <QtTest> <QHostAddress> <QJsonArray> <QJsonDocument> <QJsonObject> <QProcess>
  <QTcpSocket> <QTemporaryDir> <QUdpSocket> <functional> <memory> <vector>)

# zp4_precompile(target HEADERS...) or zp4_precompile(target REUSE other)
function(zp4_precompile target)
  if(NOT ZP4_PRECOMPILE_HEADERS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "REUSE" "HEADERS" ${ARGN})
  if(ARG_REUSE)
    target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE})
  else()
    target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
  endif()
endfunction()
