# The menu entry passes desktop-file-validate without a single hint (one main
# category, so the program shows up once in the menu).
# cmake -DDESKTOP_FILE_VALIDATE=<desktop-file-validate> -DDESKTOP=<kelmaro.desktop> -DWORK=<dir>
#       -P desktop_entry_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)

set(CHECK_EXACT_STDERR ON)
check_run(0 "" ${DESKTOP_FILE_VALIDATE} ${DESKTOP})
if(NOT last_out STREQUAL "")
  fail("desktop-file-validate ${DESKTOP}:\n${last_out}")
endif()
