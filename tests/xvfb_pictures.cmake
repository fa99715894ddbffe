# End-to-end check of saving and loading a picture (tests/xvfb_pictures_check.sh).
find_program(KELMARO_XVFB Xvfb)
find_program(KELMARO_XDOTOOL xdotool)
find_program(KELMARO_IMPORT import)
find_program(KELMARO_CONVERT convert)
if(TARGET kelmaro AND KELMARO_XVFB AND KELMARO_XDOTOOL AND KELMARO_IMPORT AND KELMARO_CONVERT)
  add_test(NAME xvfb_pictures_check
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_pictures_check.sh $<TARGET_FILE:kelmaro>
                   ${CMAKE_BINARY_DIR}/xvfb_pictures_check.png)
  set_tests_properties(xvfb_pictures_check PROPERTIES TIMEOUT 300)
endif()
