# End-to-end check of the main window under a window manager (tests/xvfb_frame_check.sh).
find_program(KELMARO_XVFB Xvfb)
find_program(KELMARO_OPENBOX openbox)
find_program(KELMARO_XDOTOOL xdotool)
find_program(KELMARO_XPROP xprop)
find_program(KELMARO_XWININFO xwininfo)
find_program(KELMARO_IMPORT import)
find_program(KELMARO_CONVERT convert)
if(TARGET kelmaro AND KELMARO_XVFB AND KELMARO_OPENBOX AND KELMARO_XDOTOOL AND KELMARO_XPROP
   AND KELMARO_XWININFO AND KELMARO_IMPORT AND KELMARO_CONVERT)
  add_test(NAME xvfb_frame_check
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_frame_check.sh $<TARGET_FILE:kelmaro>
                   ${CMAKE_BINARY_DIR}/xvfb_frame_check.png)
  set_tests_properties(xvfb_frame_check PROPERTIES TIMEOUT 120)
else()
  message(STATUS "xvfb_frame_check not registered: needs Xvfb, openbox, xdotool, x11-utils and ImageMagick")
endif()
