# End-to-end checks of the real program in a virtual X server: each
# tests/e2e/xvfb_<name>_check.sh starts kelmaro under Xvfb (some under the
# openbox window manager) through the shared helper xvfb_session.sh, works it
# with xdotool and checks screenshots. The helper clicks controls by their
# names in ui/tform1_layout.h, printed by the small program layout_points.
# Registered only where the tools are installed; scripts/setup.sh installs them.
find_program(KELMARO_XVFB Xvfb)
find_program(KELMARO_OPENBOX openbox)
find_program(KELMARO_XDOTOOL xdotool)
find_program(KELMARO_XPROP xprop)
find_program(KELMARO_XWININFO xwininfo)
find_program(KELMARO_IMPORT import)
find_program(KELMARO_CONVERT convert)

if(TARGET kelmaro)
  add_executable(kelmaro_layout_points ${CMAKE_CURRENT_LIST_DIR}/layout_points.cpp)
  target_include_directories(kelmaro_layout_points PRIVATE ${PROJECT_SOURCE_DIR})
endif()

# kelmaro_add_screen_check(NAME TIMEOUT [WINDOW_MANAGER]): the check
# tests/e2e/xvfb_NAME_check.sh, given the program and a screenshot path.
function(kelmaro_add_screen_check name timeout)
  set(tools KELMARO_XVFB KELMARO_XDOTOOL KELMARO_XWININFO KELMARO_IMPORT KELMARO_CONVERT)
  if("WINDOW_MANAGER" IN_LIST ARGN)
    list(APPEND tools KELMARO_OPENBOX KELMARO_XPROP)
  endif()
  foreach(tool IN LISTS tools)
    if(NOT ${tool})
      message(STATUS "xvfb_${name}_check not registered: ${tool} not found (scripts/setup.sh installs it)")
      return()
    endif()
  endforeach()
  if(NOT TARGET kelmaro)
    return()
  endif()
  set(test xvfb_${name}_check)
  add_test(NAME ${test} COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${test}.sh $<TARGET_FILE:kelmaro>
                                ${CMAKE_BINARY_DIR}/${test}.png)
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout}
                       ENVIRONMENT "KELMARO_LAYOUT_POINTS=$<TARGET_FILE:kelmaro_layout_points>")
endfunction()

# The drawing of the default fields, checked by pixels; the program's
# arguments are ignored.
kelmaro_add_screen_check(draw 180)
kelmaro_add_screen_check(about 120)
kelmaro_add_screen_check(pictures 300)
# Fixed frame, group boxes, one background, the example list.
kelmaro_add_screen_check(frame 120 WINDOW_MANAGER)
# The dialogs centred with their frames.
kelmaro_add_screen_check(centre 120 WINDOW_MANAGER)
# Every modal window minimised, restored and closed gives the main window back.
kelmaro_add_screen_check(modal 180 WINDOW_MANAGER)
# An 8-bit palette screen: start, draw, save a bitmap with the display's colours.
kelmaro_add_screen_check(depth8 180)
