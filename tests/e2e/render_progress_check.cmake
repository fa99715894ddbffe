# Runs kelmaro-render with standard error on a pseudo-terminal (made by
# script from bsdutils) and on a pipe, and checks the progress line:
# cmake -DRENDER=<exe> -DSCRIPT=<script> -DWORK=<dir> -P render_progress_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
fresh_folder(${WORK})

# A drawing that runs for a while and then fails: a tall area of points that
# escape at once, whose last rows lie so far out that the first step overflows.
# The reference renderer draws it a pixel at a time; `width` sets its length.
set(rows 32759)
set(message "Überlauf bei Fließkommaoperation")
function(drawing_args width out)
  set(${out} --reference --fields -2 2 0 4000000000 75000 255 --size ${width}x32768 --out ${WORK}/bild.png
      PARENT_SCOPE)
endfunction()

# on_terminal(<width> [args...]): the drawing with stderr (and stdout) on a
# terminal; sets `shown` to what the terminal got and `seconds` to how long it ran.
function(on_terminal width)
  drawing_args(${width} args)
  list(APPEND args ${ARGN})
  list(JOIN args "' '" joined)
  string(TIMESTAMP start "%s%f")
  execute_process(COMMAND ${SCRIPT} -qec "'${RENDER}' '${joined}'" /dev/null INPUT_FILE /dev/null
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(TIMESTAMP end "%s%f")
  if(NOT rc EQUAL 1)
    fail("kelmaro-render ${args} on a terminal: exit ${rc}, expected 1\n${out}${err}")
  endif()
  math(EXPR tenths "(${end} - ${start}) / 100000")
  set(shown "${out}" PARENT_SCOPE)
  set(tenths ${tenths} PARENT_SCOPE)
endfunction()

# The line appears after a second: the drawing must take longer than that on
# this machine. The time grows with the width; a drawing too short is drawn
# again, wide enough for about two and a half seconds.
set(line "\rkelmaro-render: [0-9]+ of ${rows} rows \\([0-9]+%\\), [0-9]+:[0-9][0-9](, [0-9:]+ left)? *")
set(width 150)
on_terminal(${width})
if(tenths LESS 16)
  math(EXPR width "${width} * 25 / (${tenths} + 1)")
  if(width GREATER 4000)
    set(width 4000)
  endif()
  on_terminal(${width})
endif()
message(STATUS "a drawing ${width} pixels wide took ${tenths} tenths of a second")
# Progress lines, then blanks that clear the last one, then the message on
# its own line (the terminal ends lines with CR LF).
if(NOT shown MATCHES "^(${line})+\r +\r${message}\r?\n$")
  fail("on a terminal, expected progress lines, a cleared line and the message; got:\n'${shown}'")
endif()

# --quiet: the message alone.
on_terminal(${width} --quiet)
if(NOT shown MATCHES "^${message}\r?\n$")
  fail("--quiet on a terminal: expected the message alone; got:\n'${shown}'")
endif()

# Standard error on a pipe: the message alone.
drawing_args(${width} args)
execute_process(COMMAND ${RENDER} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "${message}\n")
  fail("on a pipe: exit ${rc}, stderr\n'${err}'\nexpected exit 1 and the message alone")
endif()
