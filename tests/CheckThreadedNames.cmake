# Fails when a name in an area's THREADED list matches no test of its
# executable (a test renamed or removed), which would leave it unlabelled.
#   cmake -DEXE=<test executable> "-DNAMES=<name>;<name>..." -P CheckThreadedNames.cmake
foreach(name IN LISTS NAMES)
  execute_process(COMMAND ${EXE} --gtest_list_tests --gtest_filter=${name}
                  OUTPUT_VARIABLE listed RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXE} could not list its tests")
  endif()
  # Listed tests are the indented lines below their suite.
  if(NOT listed MATCHES "\n  [^\n]")
    message(FATAL_ERROR "THREADED name ${name} matches no test of ${EXE}")
  endif()
endforeach()
