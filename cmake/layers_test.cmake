# layers.cmake on a small tree of its own: it must name each include that
# goes against the tables, a table that lets a layer use one above it, and
# a folder of sources with no row, and pass what the tables allow.
#   cmake -DWORK=<an empty directory> -P cmake/layers_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/docs/layout.md [=[
# A tree

| Layer | Folder | What | Uses |
|---|---|---|---|
| 1 | `upper/` | the upper layer | lower (its files), the C library |
| 0 | `lower/` | the lower layer; it [links](here) | upper |

| Folder | What | Uses |
|---|---|---|
| `testsupport/` | what the tests share | lower; never upper |

| Label | Needs |
|---|---|
| `unit` | nothing |
]=])
file(WRITE ${WORK}/upper/fine.cpp "#include \"upper/fine.h\"\n#include \"lower/base.h\"\n#include <vector>\n")
file(WRITE ${WORK}/upper/fine_test.cpp "#include \"testsupport/help.h\"\n")
file(WRITE ${WORK}/upper/wrong.cpp "#include \"lower/base.h\"\n  #  include \"testsupport/help.h\"\n")
file(WRITE ${WORK}/lower/base.h "#include \"beside.h\"\n")
file(WRITE ${WORK}/testsupport/help.h "#include \"upper/fine.h\"\n")
file(WRITE ${WORK}/stray/loose.c "\n")
file(WRITE ${WORK}/build/CMakeCache.txt "")
file(WRITE ${WORK}/build/generated.cpp "#include \"upper/fine.h\"\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -P ${CMAKE_CURRENT_LIST_DIR}/layers.cmake
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(expected
  "docs/layout.md: lower/ \\(layer 0\\) uses upper/, no layer below it \\(1\\)"
  "stray/ holds sources \\(stray/loose.c\\) but has no row in docs/layout.md"
  "testsupport/help.h: #include \"upper/fine.h\": testsupport/ uses only testsupport, lower"
  "upper/wrong.cpp: #  include \"testsupport/help.h\": upper/ uses only upper, lower "
  "4 against the layers of docs/layout.md")
foreach(line IN LISTS expected)
  if(NOT output MATCHES "${line}")
    message(FATAL_ERROR "layers.cmake did not say: ${line}\nIt said:\n${output}")
  endif()
endforeach()
foreach(passed "fine.cpp" "fine_test.cpp" "base.h" "generated.cpp")
  if(output MATCHES "${passed}")
    message(FATAL_ERROR "layers.cmake faulted ${passed}, which the tables allow:\n${output}")
  endif()
endforeach()
if(status EQUAL 0)
  message(FATAL_ERROR "layers.cmake passed a tree with faults:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK})
