# Read by CTest after a test program's tests are found (sagelet_add_tests in
# CMakeLists.txt): gives each test the labels of what it needs, and tells it
# them in SAGELET_TEST_LABELS, so that the test support can stop a test that
# uses what its labels do not say (testsupport/missing_tool.h).

# Sets OUT to whether the test NAME is one of those a GoogleTest filter
# names: patterns with * and ?, split by ':', then '-' and those left out.
function(sagelet_filter_names name filter out)
  set(${out} FALSE PARENT_SCOPE)
  string(FIND "${filter}" "-" dash)
  set(left_out "")
  if(dash GREATER_EQUAL 0)
    math(EXPR after "${dash} + 1")
    string(SUBSTRING "${filter}" ${after} -1 left_out)
    string(SUBSTRING "${filter}" 0 ${dash} filter)
  endif()
  if(filter STREQUAL "")
    set(filter "*")
  endif()
  foreach(part filter left_out)
    string(REPLACE "." "\\." pattern "${${part}}")
    string(REPLACE "*" ".*" pattern "${pattern}")
    string(REPLACE "?" "." pattern "${pattern}")
    string(REPLACE ":" "$|^" pattern "${pattern}")
    set(${part} "^${pattern}$")
  endforeach()
  if(name MATCHES "${filter}" AND (left_out STREQUAL "^$" OR NOT name MATCHES "${left_out}"))
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Labels the tests listed in the variable TESTS: each gets LABELS, and each
# label of the pairs that follow (label filter ...) whose filter names it;
# a test given none is a unit test.
#   sagelet_label_tests(TESTS "LABELS" [label filter]...)
function(sagelet_label_tests tests labels)
  set(needs ${ARGN})
  foreach(test IN LISTS ${tests})
    # A parameterized test's name goes on with its parameter, after "  #".
    string(REGEX REPLACE "  #.*" "" name "${test}")
    set(own ${labels})
    set(rest ${needs})
    while(rest)
      list(POP_FRONT rest label filter)
      sagelet_filter_names("${name}" "${filter}" named)
      if(named)
        list(APPEND own ${label})
      endif()
    endwhile()
    if(NOT own)
      set(own unit)
    endif()
    list(JOIN own "," said)
    set_tests_properties("${test}" PROPERTIES LABELS "${own}"
      ENVIRONMENT_MODIFICATION "SAGELET_TEST_LABELS=set:${said}")
  endforeach()
endfunction()
