# "Iterationstiefe" 0 in the "Bunt" mode: the pixel (5, 5) (c = -0.75 +
# 1.125e-6 i) escapes only at step 61425972, so the pixel (6, 5), which
# escapes at its first step, is written as the next pixel of an escaped one.
# Both get colour 0. With RENDERER reference the fast renderer's values are
# compared with the reference's as well.
# cmake -DRENDER=<exe> -DWORK=<dir> -DRENDERER=fast|reference -P render_long_orbit_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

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

# expect_value(<x> <y> <little-endian hex bytes>), 11 values per row
function(expect_value x y hex)
  math(EXPR offset "4 * (${y} * 11 + ${x})")
  file(READ ${v} got OFFSET ${offset} LIMIT 4 HEX)
  if(NOT got STREQUAL hex)
    message(SEND_ERROR "${RENDERER}: (${x}, ${y}) is ${got}, expected ${hex}")
  endif()
endfunction()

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

expect_value(5 5 00000000)
expect_value(6 5 00000000)
expect_value(5 706 00000000)
expect_value(4 5 0a000080)
expect_value(7 5 0a000080)
expect_value(5 707 0a000080)
