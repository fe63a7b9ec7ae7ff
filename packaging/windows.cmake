# The Windows install and its zip (cpack -G ZIP): the programs, the sample
# board, the manual pages as text, the Task Scheduler task and its README.
# The zip unpacks into one folder; nothing is registered anywhere.
set(CMAKE_INSTALL_BINDIR bin)

# Each program's version resource (product, version, description) and
# application manifest (Windows 10 and 11, long paths, and for sagelet.exe
# UTF-8 as the active code page, so that the C library's environment and
# the editor's line are UTF-8 as its words are), from PROJECT_VERSION.
# The pair keeps the system's code page: its bytes are its own.
#   sagelet_windows_resources(TARGET FILE DESCRIPTION [utf8])
enable_language(RC)
function(sagelet_windows_resources target program_file program_description)
  string(REGEX REPLACE "\\.[A-Za-z]+$" "" program_name ${program_file})
  set(program_code_page "")
  if(ARGN STREQUAL "utf8")
    set(program_code_page
      "      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>")
  endif()
  set(out ${PROJECT_BINARY_DIR}/packaging/windows/${target})
  set(program_manifest ${out}.manifest)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/program.manifest.in ${program_manifest} @ONLY)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/program.rc.in ${out}.rc @ONLY)
  target_sources(${target} PRIVATE ${out}.rc)
  set_property(SOURCE ${out}.rc APPEND PROPERTY OBJECT_DEPENDS ${program_manifest})
endfunction()
sagelet_windows_resources(plaingen SGLT10-1.EXE "Sagelet plain tips screen, handing over to SGLT10-2.EXE")
sagelet_windows_resources(ansigen SGLT10-2.EXE "Sagelet ANSI tips screen")
sagelet_windows_resources(sagelet sagelet.exe "Sagelet sysop's command: check, fix, edit, show a board" utf8)

# The licence, as a sysop opens it: the text of the package's copyright
# file, CR LF ended.
set(copyright ${PROJECT_SOURCE_DIR}/packaging/copyright)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${copyright})
file(STRINGS ${copyright} copyright_lines)
set(licence_text "Copyright 2024-2026 Pelmorandix\n\n")
set(in_licence OFF)
foreach(line IN LISTS copyright_lines)
  if(in_licence AND line MATCHES "^ (.*)$")
    set(line "${CMAKE_MATCH_1}")
    if(line STREQUAL ".")
      set(line "")
    endif()
    string(APPEND licence_text "${line}\n")
  elseif(line STREQUAL "License: MIT")
    set(in_licence ON)
  endif()
endforeach()
set(licence ${PROJECT_BINARY_DIR}/packaging/windows/LICENSE.txt)
file(CONFIGURE OUTPUT ${licence} CONTENT "${licence_text}" NEWLINE_STYLE CRLF)
install(FILES ${licence} DESTINATION .)
install(FILES
  ${PROJECT_SOURCE_DIR}/example/sagelet.cfg
  ${PROJECT_SOURCE_DIR}/example/sagelet.dat
  DESTINATION example)
# The README, the task and the script it runs with CR LF line ends, the
# Windows norm, as Notepad, Task Scheduler's import and cmd.exe take them.
set(windows_texts)
foreach(text sagelet-task.xml sagelet-run.cmd README-Windows.txt)
  set(out ${PROJECT_BINARY_DIR}/packaging/windows/${text})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/windows
    COMMAND sh -c "sed 's/\\r*$/\\r/' \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/windows/${text} ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/${text}
    VERBATIM)
  list(APPEND windows_texts ${out})
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})
install(FILES ${windows_texts} DESTINATION .)

# The manual pages as plain UTF-8 text, CR LF ended for every editor,
# rendered by the build machine's groff.
find_program(SAGELET_GROFF groff REQUIRED)
set(text_pages)
foreach(page SGLT10-1.EXE.1 sagelet.1 sagelet.cfg.5 sagelet.dat.5)
  string(REGEX REPLACE "\\.[15]$" ".txt" text ${page})
  set(out ${PROJECT_BINARY_DIR}/packaging/doc/${text})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/doc
    COMMAND sh -c "GROFF_NO_SGR=1 '${SAGELET_GROFF}' -t -man -Tutf8 -P-cbou \"$0\" | sed 's/$/\\r/' > \"$1\""
      ${PROJECT_SOURCE_DIR}/man/${page} ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND text_pages ${out})
endforeach()
add_custom_target(text_manual_pages ALL DEPENDS ${text_pages})
install(FILES ${text_pages} DESTINATION doc)

# The script the task runs, under Wine's cmd.exe.
if(BUILD_TESTING)
  add_executable(windows_run_test ${CMAKE_CURRENT_LIST_DIR}/windows_run_test.cpp)
  add_dependencies(windows_run_test plaingen ansigen sagelet windows_texts)
  target_compile_definitions(windows_run_test PRIVATE
    SAGELET_RUN_SCRIPT="${PROJECT_BINARY_DIR}/packaging/windows/sagelet-run.cmd")
  sagelet_add_tests(windows_run_test LABELS ports TIMEOUT 300)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sagelet)
set(CPACK_PACKAGE_VENDOR Pelmorandix)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tips-and-advice screens for a bulletin board")
set(CPACK_PACKAGE_FILE_NAME sagelet-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)
include(CPack)
