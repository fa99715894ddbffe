# Shared steps of the command-line checks (cmake -P scripts in this folder):
# include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake). A failed step reports
# with SEND_ERROR, so one run shows every failure and still fails.
cmake_minimum_required(VERSION 3.25)

function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# check_run(<expected exit> <expected stderr> <program> [args...]): runs the
# program and compares its exit status and standard error: the error text must
# contain <expected stderr> (nothing is checked when it is ""), or equal it
# exactly where the caller has set CHECK_EXACT_STDERR. Sets last_out and
# last_err in the caller's scope.
function(check_run expected_rc expected_err program)
  execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  get_filename_component(name "${program}" NAME)
  string(REPLACE ";" " " args "${ARGN}")
  set(command "${name} ${args}")
  if(NOT rc EQUAL expected_rc)
    fail("${command}: exit ${rc}, expected ${expected_rc}\n${err}")
  endif()
  if(CHECK_EXACT_STDERR)
    if(NOT err STREQUAL expected_err)
      fail("${command}: stderr is\n'${err}'\nexpected\n'${expected_err}'")
    endif()
  elseif(NOT expected_err STREQUAL "")
    string(FIND "${err}" "${expected_err}" at)
    if(at EQUAL -1)
      fail("${command}: stderr lacks '${expected_err}':\n${err}")
    endif()
  endif()
  set(last_out "${out}" PARENT_SCOPE)
  set(last_err "${err}" PARENT_SCOPE)
endfunction()

# expect_contains(<text> <part> <what>): fails unless the text holds the part.
function(expect_contains text part what)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    fail("${what} lacks '${part}':\n${text}")
  endif()
endfunction()

function(expect_size file bytes)
  file(SIZE ${file} size)
  if(NOT size EQUAL bytes)
    fail("${file}: ${size} bytes, expected ${bytes}")
  endif()
endfunction()

# expect_bytes(<file> <offset> <hex digits>): the bytes at the offset, in file order.
function(expect_bytes file offset hex)
  string(LENGTH "${hex}" digits)
  math(EXPR count "${digits} / 2")
  file(READ ${file} got OFFSET ${offset} LIMIT ${count} HEX)
  if(NOT got STREQUAL hex)
    fail("${file} at ${offset}: ${got}, expected ${hex}")
  endif()
endfunction()

# expect_value(<value file> <width> <x> <y> <little-endian hex bytes>): one
# 32-bit colour value of a value file (rows top to bottom, 4 bytes a pixel).
function(expect_value file width x y hex)
  math(EXPR offset "4 * (${y} * ${width} + ${x})")
  expect_bytes(${file} ${offset} ${hex})
endfunction()

function(expect_sha256 file hash)
  file(SHA256 ${file} got)
  if(NOT got STREQUAL hash)
    fail("${file}: SHA-256 ${got}, expected ${hash}")
  endif()
endfunction()

# expect_same_pixels(<file.png> <file.bmp>): needs PNG_MATCHES_BMP, the program
# png_matches_bmp.
function(expect_same_pixels png bmp)
  execute_process(COMMAND ${PNG_MATCHES_BMP} ${png} ${bmp} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail("${png} and ${bmp} differ: ${err}")
  endif()
endfunction()

# fresh_folder(<dir>): an empty folder for a check's files.
function(fresh_folder dir)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
endfunction()
