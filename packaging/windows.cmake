# The Windows install and its zip (cpack -G ZIP): the programs, the sample
# board, the manual pages as text, the Task Scheduler task and its README.
# The zip unpacks into one folder; nothing is registered anywhere.
set(CMAKE_INSTALL_BINDIR bin)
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
