# cmake -DCANARY=exe -DKIND=overflow -DEXPECT=regex -P canarycheck.cmake
# Passes when the canary fails with a report matching EXPECT.
execute_process(COMMAND ${CANARY} ${KIND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the ${KIND} canary ran to its end: the sanitizer did not stop it\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "the ${KIND} canary failed (${rc}) without the report '${EXPECT}'\n${out}${err}")
endif()
message(STATUS "the ${KIND} canary was stopped by its report (exit ${rc})")
