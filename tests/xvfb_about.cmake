# End-to-end check of the About dialog in a virtual X server (tests/xvfb_about_check.sh).
find_program(KELMARO_XVFB Xvfb)
find_program(KELMARO_XDOTOOL xdotool)
find_program(KELMARO_IMPORT import)
find_program(KELMARO_CONVERT convert)
if(TARGET kelmaro AND KELMARO_XVFB AND KELMARO_XDOTOOL AND KELMARO_IMPORT AND KELMARO_CONVERT)
  add_test(NAME xvfb_about_check
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_about_check.sh $<TARGET_FILE:kelmaro>
                   ${CMAKE_BINARY_DIR}/xvfb_about_check.png)
  set_tests_properties(xvfb_about_check PROPERTIES TIMEOUT 120)
else()
  message(STATUS "xvfb_about_check not registered: needs Xvfb, xdotool and ImageMagick")
endif()
