# End-to-end checks of kelmaro-render: options, exit codes, messages, the
# value file and the pictures (included by tests/CMakeLists.txt).
if(TARGET kelmaro-render)
  foreach(check IN ITEMS options default)
    add_test(NAME app_render_${check}
             COMMAND ${CMAKE_COMMAND} -DRENDER=$<TARGET_FILE:kelmaro-render>
                     -DPNG_MATCHES_BMP=$<TARGET_FILE:png_matches_bmp>
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/app_render_${check} -DCHECK=${check}
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/app/render_cli_check.cmake)
  endforeach()

  # The progress line needs a drawing of several seconds and a terminal
  # (script from bsdutils gives it one): only in an optimised build without
  # sanitizers, where that drawing stays short.
  find_program(KELMARO_SCRIPT script)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR KELMARO_SANITIZE OR KELMARO_FUZZ)
    message(STATUS "app_render_progress not registered: only in a Release build without sanitizers")
  elseif(NOT KELMARO_SCRIPT)
    message(STATUS "app_render_progress not registered: needs script (bsdutils)")
  else()
    add_test(NAME app_render_progress
             COMMAND ${CMAKE_COMMAND} -DRENDER=$<TARGET_FILE:kelmaro-render> -DSCRIPT=${KELMARO_SCRIPT}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/app_render_progress
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/app/render_progress_check.cmake)
    set_tests_properties(app_render_progress PROPERTIES TIMEOUT 120)
  endif()
endif()
