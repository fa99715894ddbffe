# End-to-end checks of the real program in a virtual X server: each
# tests/xvfb_<name>_check.sh starts kelmaro under Xvfb (some under the openbox
# window manager), works it with xdotool and checks screenshots. Registered
# only where the tools are installed; scripts/setup.sh installs them.
find_program(KELMARO_XVFB Xvfb)
find_program(KELMARO_OPENBOX openbox)
find_program(KELMARO_XDOTOOL xdotool)
find_program(KELMARO_XPROP xprop)
find_program(KELMARO_XWININFO xwininfo)
find_program(KELMARO_IMPORT import)
find_program(KELMARO_CONVERT convert)

# kelmaro_add_screen_check(NAME TIMEOUT [WINDOW_MANAGER]): the check
# tests/xvfb_NAME_check.sh, given the program and a screenshot path.
function(kelmaro_add_screen_check name timeout)
  set(tools KELMARO_XVFB KELMARO_XDOTOOL KELMARO_IMPORT KELMARO_CONVERT)
  if("WINDOW_MANAGER" IN_LIST ARGN)
    list(APPEND tools KELMARO_OPENBOX KELMARO_XPROP KELMARO_XWININFO)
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
  add_test(NAME ${test} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${test}.sh $<TARGET_FILE:kelmaro>
                                ${CMAKE_BINARY_DIR}/${test}.png)
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
endfunction()

# The drawing of the default fields, checked by pixels.
kelmaro_add_screen_check(draw 180)
kelmaro_add_screen_check(about 120)
kelmaro_add_screen_check(pictures 300)
# Fixed frame, group boxes, one background, the example list.
kelmaro_add_screen_check(frame 120 WINDOW_MANAGER)
# The dialogs centred with their frames.
kelmaro_add_screen_check(centre 120 WINDOW_MANAGER)
