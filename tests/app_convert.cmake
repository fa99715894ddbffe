# End-to-end checks of kelmaro-convert: exit codes, messages and the BMP and
# PNG files written (included by tests/CMakeLists.txt).
if(TARGET kelmaro-convert)
  add_test(NAME app_convert
           COMMAND ${CMAKE_COMMAND} -DCONVERT=$<TARGET_FILE:kelmaro-convert>
                   -DPNG_MATCHES_BMP=$<TARGET_FILE:png_matches_bmp>
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/app_convert
                   -DCORPUS=${CMAKE_CURRENT_SOURCE_DIR}/data
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/app/convert_cli_check.cmake)
  set_tests_properties(app_convert PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
