# Holds every source's includes to the tables of docs/layout.md, so that
# the doc and the code cannot drift apart: a file may include, by
# "folder/file", its own folder and the folders of its row's Uses column; a
# test (*_test.cpp) may include testsupport/ too. A layer's row may use
# only layers below it, and every folder that holds sources needs a row.
#   cmake -DSOURCE_DIR=<the source tree> -P cmake/layers.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<the source tree> -P layers.cmake")
endif()
set(layout ${SOURCE_DIR}/docs/layout.md)
file(READ ${layout} text)
# One list element a line: the doc's own ';' and brackets would split or
# join them.
string(REPLACE ";" "," text "${text}")
string(REPLACE "[" "(" text "${text}")
string(REPLACE "]" ")" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

# The rows of the tables whose last column is Uses: uses_<folder> the
# folders and other words of its Uses, layer_<folder> its layer where the
# table numbers them.
set(folders)
set(in_table OFF)
set(code_table OFF)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^\\|")
    set(in_table OFF)
    continue()
  endif()
  string(REGEX MATCHALL "[^|]+" cells "${line}")
  list(TRANSFORM cells STRIP)
  list(FILTER cells EXCLUDE REGEX "^$")
  if(NOT in_table)
    # The header row.
    set(in_table ON)
    list(GET cells -1 last)
    list(FIND cells "Folder" folder_column)
    list(FIND cells "Layer" layer_column)
    set(code_table OFF)
    if(last STREQUAL "Uses" AND folder_column GREATER_EQUAL 0)
      set(code_table ON)
    endif()
    continue()
  endif()
  if(NOT code_table OR line MATCHES "^\\|[-|]+\\|$")
    continue()
  endif()
  list(GET cells ${folder_column} folder)
  if(NOT folder MATCHES "^`([a-z_]+)/`$")
    message(FATAL_ERROR "${layout}: a row names no folder as `folder/`: ${line}")
  endif()
  set(folder ${CMAKE_MATCH_1})
  list(APPEND folders ${folder})
  list(GET cells -1 uses)
  # "platform (clock)" uses platform; "the C library" and "GoogleTest" are
  # none of ours and drop out below.
  string(REGEX REPLACE "\\([^)]*\\)" "" uses "${uses}")
  string(REPLACE "," ";" uses "${uses}")
  list(TRANSFORM uses STRIP)
  set(uses_${folder} ${uses})
  if(layer_column GREATER_EQUAL 0)
    list(GET cells ${layer_column} layer_${folder})
  endif()
endforeach()
if(NOT folders)
  message(FATAL_ERROR "${layout}: no table with a Folder and a Uses column")
endif()

set(faults)
foreach(folder IN LISTS folders)
  set(allowed_${folder} ${folder})
  foreach(use IN LISTS uses_${folder})
    if(use IN_LIST folders)
      list(APPEND allowed_${folder} ${use})
      if(DEFINED layer_${folder} AND DEFINED layer_${use} AND NOT layer_${use} LESS layer_${folder})
        list(APPEND faults
          "docs/layout.md: ${folder}/ (layer ${layer_${folder}}) uses ${use}/, no layer below it (${layer_${use}})")
      endif()
    endif()
  endforeach()
endforeach()

# The folders of sources: every one at the top but hidden ones and build
# trees made inside the source tree: the presets' build*, also while a
# workflow beside this test is still making one, and any other configured.
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(checked 0)
foreach(folder IN LISTS entries)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder} OR folder MATCHES "^(\\.|build)"
     OR EXISTS ${SOURCE_DIR}/${folder}/CMakeCache.txt)
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.c)
  if(NOT sources)
    continue()
  endif()
  if(NOT folder IN_LIST folders)
    list(GET sources 0 example)
    list(APPEND faults "${folder}/ holds sources (${example}) but has no row in docs/layout.md")
    continue()
  endif()
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    set(allowed ${allowed_${folder}})
    if(source MATCHES "_test\\.cpp$")
      list(APPEND allowed testsupport)
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(include IN LISTS includes)
      # An include with no folder names a file beside the source.
      if(include MATCHES "\"([^\"/]+)/[^\"]*\"" AND NOT CMAKE_MATCH_1 IN_LIST allowed)
        string(STRIP "${include}" include)
        list(JOIN allowed ", " shown)
        list(APPEND faults "${source}: ${include}: ${folder}/ uses only ${shown} (docs/layout.md)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n" report)
  message("${report}")
  message(FATAL_ERROR "${count} against the layers of docs/layout.md")
endif()
message(STATUS "${checked} sources keep to the layers of docs/layout.md")
