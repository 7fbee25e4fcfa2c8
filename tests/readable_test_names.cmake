# cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -P readable_test_names.cmake: fails when a test
# of the build is listed under a name that says nothing: a parameter printed as its bytes,
# a printed value tacked on after the name, or a bare case number.
execute_process(COMMAND "${CTEST}" -N --test-dir "${BUILD_DIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(unreadable "")
set(listed 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  math(EXPR listed "${listed} + 1")
  set(name "${CMAKE_MATCH_1}")
  if(name MATCHES "-byte object|# GetParam\\(\\)|/[0-9]+$")
    string(APPEND unreadable "\n  ${name}")
  endif()
endforeach()
if(listed EQUAL 0)
  message(FATAL_ERROR "no tests listed in ${BUILD_DIR}")
endif()
if(unreadable)
  message(FATAL_ERROR "tests without a readable name (give INSTANTIATE_TEST_SUITE_P a name generator, "
                      "and gtest_discover_tests NO_PRETTY_VALUES):${unreadable}")
endif()
message(STATUS "${listed} test names, all readable")
