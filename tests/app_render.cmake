# End-to-end checks of kelmaro-render: options, exit codes, messages and the
# value file (included by tests/CMakeLists.txt).
if(TARGET kelmaro-render)
  foreach(check IN ITEMS options default)
    add_test(NAME app_render_${check}
             COMMAND ${CMAKE_COMMAND} -DRENDER=$<TARGET_FILE:kelmaro-render>
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/app_render_${check} -DCHECK=${check}
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/app/render_cli_check.cmake)
  endforeach()
endif()
