# The layout check on small trees of its own: a clean one passes, and each
# broken rule of a broken one is reported with its file and include.
#
#   cmake -DCHECK=cmake/CheckLayers.cmake -DWORK_DIR=<scratch dir> -P layersfixture.cmake

if(NOT CHECK OR NOT WORK_DIR)
  message(FATAL_ERROR "CHECK and WORK_DIR must be set")
endif()

# tree(<dir> <path> <include>... ): one file including the names given.
function(tree root path)
  set(text "")
  foreach(name IN LISTS ARGN)
    string(APPEND text "#include \"${name}\"\n")
  endforeach()
  file(WRITE "${root}/${path}" "${text}")
endfunction()

function(clean_tree root)
  file(REMOVE_RECURSE "${root}")
  tree(${root} src/platform/files.h)
  tree(${root} src/core/text/displaytext.h)
  tree(${root} src/core/link/link.h core/text/displaytext.h platform/files.h)
  tree(${root} src/core/appcore.h core/link/link.h)
  tree(${root} src/history/store.h core/text/displaytext.h)
  tree(${root} src/fleet/fleetrun.h history/store.h core/appcore.h buildconfig.h)
  tree(${root} src/cli/batchmain.h fleet/fleetrun.h)
  tree(${root} src/gui/mainwindow.h fleet/fleetrun.h)
  tree(${root} src/gui/settings/dialog.h gui/mainwindow.h)
  tree(${root} src/main.cpp cli/batchmain.h gui/mainwindow.h)
  tree(${root} sim/xport.cpp platform/files.h xport.h)
  tree(${root} sim/xport.h)
  tree(${root} tests/common/testview.h)
  tree(${root} tests/unit/tst_run.cpp testview.h fleet/fleetrun.h gui/mainwindow.h tst_run.moc)
endfunction()

function(run_check root result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

set(good "${WORK_DIR}/good")
clean_tree(${good})
run_check(${good} rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The clean tree was refused:\n${out}")
endif()

set(bad "${WORK_DIR}/bad")
clean_tree(${bad})
tree(${bad} src/fleet/fleetview.cpp gui/mainwindow.h)                 # upwards
tree(${bad} src/cli/batchview.cpp gui/mainwindow.h)                   # sideways
tree(${bad} src/gui/linewindow.cpp cli/batchmain.h)                   # sideways
tree(${bad} src/core/link/tcplink.cpp ../appcore.h)                   # relative
tree(${bad} src/history/writer.cpp store.h)                           # bare
tree(${bad} src/core/text/format.cpp core/link/link.h)                # up the core's floors
tree(${bad} src/core/widgets/gauge.cpp)                               # a component not in the list
tree(${bad} src/batch/old.cpp)                                        # in no room
tree(${bad} sim/module.cpp core/link/link.h)                          # the simulator reaching into the core
tree(${bad} tests/unit/tst_bare.cpp fleetrun.h)                       # bare in a test
tree(${bad} src/gui/engineering/menu.cpp settings/dialog.h)           # a path from inside a room
set(expect
  "src/fleet/fleetview.cpp (fleet) includes \"gui/mainwindow.h\" (gui), which is above it"
  "src/cli/batchview.cpp (cli) includes \"gui/mainwindow.h\" (gui): cli and gui stand side by side"
  "src/gui/linewindow.cpp (gui) includes \"cli/batchmain.h\" (cli): gui and cli stand side by side"
  "src/core/link/tcplink.cpp: includes \"../appcore.h\": name it from src/"
  "src/history/writer.cpp: includes \"store.h\": write \"history/store.h\""
  "src/core/text/format.cpp (core/text) includes \"core/link/link.h\" (core/link), which is above it"
  "src/core/widgets/gauge.cpp: component 'widgets' is not in the core's layer list"
  "src/batch/old.cpp: in no room"
  "sim/module.cpp: includes \"core/link/link.h\": the simulator uses platform/ of src/"
  "tests/unit/tst_bare.cpp: includes \"fleetrun.h\": write \"fleet/fleetrun.h\""
  "src/gui/engineering/menu.cpp: includes \"settings/dialog.h\": write \"gui/settings/dialog.h\"")
run_check(${bad} rc out)
if(rc EQUAL 0)
  message(FATAL_ERROR "The broken tree passed:\n${out}")
endif()
set(missing "")
foreach(line IN LISTS expect)
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    string(APPEND missing "  ${line}\n")
  endif()
endforeach()
# Exactly the faults planted: the clean files stay clean in the broken tree.
string(REGEX MATCHALL "\n[ ]+(src|sim|tests)/[^\n]+" reported "${out}")
list(LENGTH reported nReported)
list(LENGTH expect nExpected)
if(missing OR NOT nReported EQUAL nExpected)
  message(FATAL_ERROR "Expected ${nExpected} faults, got ${nReported}; not reported:\n${missing}Output:\n${out}")
endif()
message(STATUS "layout check: the clean tree passes, the ${nExpected} planted faults are reported")
