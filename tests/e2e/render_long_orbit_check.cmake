# "Iterationstiefe" 0 in the "Bunt" mode: the pixel (5, 5) (c = -0.75 +
# 1.125e-6 i) escapes only at step 61425972, so the pixel (6, 5), which
# escapes at its first step, is written as the next pixel of an escaped one.
# Both get colour 0. With RENDERER reference the fast renderer's values are
# compared with the reference's as well.
# cmake -DRENDER=<exe> -DWORK=<dir> -DRENDERER=fast|reference -P render_long_orbit_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
fresh_folder(${WORK})

set(v ${WORK}/long_orbit.i32)
set(drawing --fields "-15,75" "17,25" "-2e-4" "284e-4" "0" "255" --size 11x711)
set(args ${drawing} --values ${v})
if(RENDERER STREQUAL "reference")
  list(APPEND args --reference)
endif()
execute_process(COMMAND ${RENDER} ${args} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kelmaro-render ${args}: exit ${rc}\n${err}")
endif()

file(SIZE ${v} size)
if(NOT size EQUAL 31284)
  message(FATAL_ERROR "${v}: ${size} bytes, expected 31284")
endif()
# The reference's values are the fast renderer's, everywhere.
if(RENDERER STREQUAL "reference")
  set(fast ${WORK}/long_orbit_fast.i32)
  execute_process(COMMAND ${RENDER} ${drawing} --values ${fast} RESULT_VARIABLE rc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${v} ${fast} RESULT_VARIABLE differ)
  if(NOT rc EQUAL 0 OR NOT differ EQUAL 0)
    message(SEND_ERROR "the fast renderer's values differ from the reference's (exit ${rc})")
  endif()
endif()

expect_value(${v} 11 5 5 00000000)
expect_value(${v} 11 6 5 00000000)
expect_value(${v} 11 5 706 00000000)
expect_value(${v} 11 4 5 0a000080)
expect_value(${v} 11 7 5 0a000080)
expect_value(${v} 11 5 707 0a000080)
