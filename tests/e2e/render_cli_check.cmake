# Runs kelmaro-render and checks its results: cmake -DRENDER=<exe>
# -DPNG_MATCHES_BMP=<exe> -DWORK=<dir> -DCHECK=options|default -P render_cli_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
fresh_folder(${WORK})

# run(<expected exit> <stderr substring or ""> args...): kelmaro-render; sets
# last_out and last_err.
macro(run run_rc run_err)
  check_run(${run_rc} "${run_err}" ${RENDER} ${ARGN})
endmacro()

set(failures 0)
set(background 0a000080)

if(CHECK STREQUAL "options")
  run(0 "" --help)
  string(FIND "${last_out}" "--values FILE" at)
  if(at EQUAL -1)
    fail("--help does not explain --values")
  endif()
  string(FIND "${last_out}" "Spiralnebel 5" at)
  if(at EQUAL -1)
    fail("--help does not list the examples")
  endif()

  # Bad options: usage and exit 2.
  run(2 "usage:" --bogus)
  run(2 "usage:" --size 10)
  run(2 "usage:" --size 100001x10)
  run(2 "usage:" --size 10x1000000)
  run(2 "usage:" --size -1x10)
  run(2 "usage:" --mode blau)
  run(2 "usage:" --separator ",,")
  run(2 "usage:" --example "spiralnebel 1")
  run(2 "usage:" --fields 1 2 3)
  run(2 "usage:" --example "Spiralnebel 1" --fields 1 2 3 4 5 6)
  run(2 "usage:" --values)
  # The picture's format comes from the name; any other name is refused before drawing.
  foreach(name IN ITEMS bild.gif bild bild.png.tmp "")
    run(2 "--out needs a file name ending in .bmp or .png" --out "${WORK}/${name}")
  endforeach()
  file(GLOB written ${WORK}/*)
  if(written)
    fail("refused options wrote ${written}")
  endif()

  # kelmaro-render links no Qt library.
  execute_process(COMMAND ldd ${RENDER} OUTPUT_VARIABLE libraries RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR libraries MATCHES "libQt")
    fail("ldd kelmaro-render: exit ${rc}\n${libraries}")
  endif()

  # Rot/Grün ignores the depth text; "Farbtiefe" 1 gives one step of colour
  # 1000 per drawn pixel (rows 5..6 and columns 5..8 of 13 x 11).
  set(v ${WORK}/rotgruen.i32)
  run(0 "" --fields "-2,02" "1,02" "-1,5" "1,5" abc 1 --mode rotgruen --size 13x11 --values ${v})
  expect_size(${v} 572)
  expect_value(${v} 13 5 5 e8030000)
  expect_value(${v} 13 8 6 e8030000)
  expect_value(${v} 13 4 5 ${background})
  expect_value(${v} 13 9 6 ${background})
  expect_value(${v} 13 8 7 ${background})
  expect_value(${v} 13 0 0 ${background})

  # The same drawing as a 24-bit BMP: rows bottom-up, 13 * 3 bytes padded to 40.
  set(b ${WORK}/rotgruen.bmp)
  run(0 "" --fields "-2,02" "1,02" "-1,5" "1,5" abc 1 --mode rotgruen --size 13x11 --out ${b})
  expect_size(${b} 494)
  file(READ ${b} got OFFSET 269 LIMIT 3 HEX) # (5, 5): colour 1000 as blue, green, red
  if(NOT got STREQUAL "0003e8")
    fail("${b} (5, 5): ${got}, expected 0003e8")
  endif()
  file(READ ${b} got OFFSET 454 LIMIT 3 HEX) # (0, 0): the background clActiveBorder
  if(NOT got STREQUAL "c0c0c0")
    fail("${b} (0, 0): ${got}, expected c0c0c0")
  endif()
  # A file that cannot be created: its name and the system's reason.
  run(1 "kelmaro-render: cannot write '${WORK}/missing/folder/x.bmp': No such file or directory"
      --size 13x11 --out ${WORK}/missing/folder/x.bmp)
  file(MAKE_DIRECTORY ${WORK}/ordner.bmp)
  run(1 "kelmaro-render: cannot write '${WORK}/ordner.bmp': Is a directory" --size 13x11 --out ${WORK}/ordner.bmp)

  # Whole files, byte for byte: the drawing above, and a colourful one whose
  # rows need padding (37 * 3 bytes to 112) written over an earlier file.
  expect_sha256(${b} 2c5db404ff4765649b40ed082e8b1eb33220abd3eb824d615181d4e71ba90fe2)
  set(b ${WORK}/spiral.bmp)
  file(WRITE ${b} "an earlier file, longer than nothing")
  run(0 "" --example "Spiralnebel 1" --size 37x23 --out ${b})
  expect_sha256(${b} 2bbea90f61b1338c94e07b41248961b51d74b16a716644a40d35af965f890d26)

  # The same drawings as PNG files (the extension in any case): the same pixels.
  set(p ${WORK}/spiral.PNG)
  run(0 "" --example "Spiralnebel 1" --size 37x23 --out ${p} --quiet)
  expect_same_pixels(${p} ${b})
  file(READ ${p} header LIMIT 29 HEX) # signature, IHDR: 37 x 23, 8 bits, RGB, not interlaced
  if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452000000250000001708020000")
    fail("${p}: header ${header}")
  endif()
  run(0 "" --fields "-2,02" "1,02" "-1,5" "1,5" abc 1 --mode rotgruen --size 13x11 --out ${WORK}/rotgruen.png)
  expect_same_pixels(${WORK}/rotgruen.png ${WORK}/rotgruen.bmp)
  run(1 "kelmaro-render: cannot write '${WORK}/missing/folder/x.png': No such file or directory"
      --size 13x11 --out ${WORK}/missing/folder/x.png)

  # An empty drawing area is an empty file, written even though the drawing fails.
  run(1 "Fließkommadivision durch Null" --size 0x0 --out ${b})
  expect_size(${b} 0)
  run(1 "Fließkommadivision durch Null" --size 0x9 --out ${p})
  expect_size(${p} 0)
  file(GLOB left ${WORK}/spiral.*.*)
  if(left)
    fail("temporary files left beside the picture files: ${left}")
  endif()

  # A file that cannot be created ends the run before the drawing: no message
  # of the drawing, and the other file is not written either.
  run(1 "kelmaro-render: cannot write '${WORK}/missing/values.i32'" --fields 1 2 3 4 abc 5
      --values ${WORK}/missing/values.i32 --out ${WORK}/never.bmp)
  string(FIND "${last_err}" "Integerwert" at)
  if(EXISTS ${WORK}/never.bmp OR NOT at EQUAL -1)
    fail("a run whose value file cannot be created drew or wrote its picture:\n${last_err}")
  endif()

  # A write that fails while the drawing runs (here at a file-size limit, as on
  # a full disk) stops the run: exit 1, the message with the file's name and
  # the system's reason, the earlier file as it was, no temporary file left.
  foreach(case IN ITEMS "--out;limit.bmp;kelmaro-render: cannot write '${WORK}/limit.bmp': File too large"
                        "--out;limit.png;kelmaro-render: cannot write '${WORK}/limit.png': File too large"
                        "--values;limit.i32;kelmaro-render: cannot write '${WORK}/limit.i32': File too large")
    list(GET case 0 option)
    list(GET case 1 name)
    list(GET case 2 message)
    file(WRITE ${WORK}/${name} "earlier")
    execute_process(COMMAND sh -c "trap '' XFSZ; ulimit -f 64; exec \"$0\" --size 3000x3000 $1 \"$2\""
                            ${RENDER} ${option} ${WORK}/${name} RESULT_VARIABLE rc ERROR_VARIABLE err)
    file(READ ${WORK}/${name} kept)
    file(GLOB left ${WORK}/${name}.*)
    if(NOT rc EQUAL 1 OR NOT err STREQUAL "${message}\n" OR NOT kept STREQUAL "earlier" OR left)
      fail("${option} ${name} beyond the file-size limit: exit ${rc}, stderr '${err}', file '${kept}', left ${left}")
    endif()
  endforeach()

  # A value file that is not a regular file, here standard output on a pipe, is written directly.
  execute_process(COMMAND sh -c "\"$0\" --fields '-2,02' '1,02' '-1,5' '1,5' abc 1 --mode rotgruen --size 13x11 --values /dev/stdout | od -An -tx1 -v"
                          ${RENDER} RESULT_VARIABLE rc OUTPUT_VARIABLE piped ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]" "" piped "${piped}")
  file(READ ${WORK}/rotgruen.i32 hex HEX)
  if(NOT rc EQUAL 0 OR NOT piped STREQUAL hex)
    fail("--values /dev/stdout on a pipe: exit ${rc}\n${err}\n${piped}")
  endif()

  # Texts are taken verbatim, even empty ones.
  run(1 "'abc' ist kein gültiger Integerwert" --fields 1 2 3 4 abc 5)
  run(1 "'  ' ist kein gültiger Fließkommawert" --fields 1 "  " 3 4 5 6)
  # CMake drops empty list elements, so the empty text goes through a shell.
  execute_process(COMMAND sh -c "\"$0\" --fields 1 2 '' 4 5 6" ${RENDER} RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(FIND "${err}" "'' ist kein gültiger Fließkommawert" at)
  if(NOT rc EQUAL 1 OR at EQUAL -1)
    fail("empty field text: exit ${rc}\n${err}")
  endif()
  run(1 "'-2,02' ist kein gültiger Fließkommawert" --separator . --fields "-2,02" 2 3 4 5 6)
  run(0 "" --separator . --example "Spiralnebel 1" --size 9x9)

  # Arithmetic errors: exit 1, the values drawn so far are still written.
  set(v ${WORK}/empty.i32)
  run(1 "Fließkommadivision durch Null" --size 0x0 --values ${v})
  expect_size(${v} 0)
  set(v ${WORK}/overflow.i32)
  run(1 "Überlauf bei Fließkommaoperation"
      --fields "-50000000000" "70000000000" 0 0 4 4 --size 12x10 --values ${v})
  expect_size(${v} 480)
  expect_value(${v} 12 5 5 10000000)
  expect_value(${v} 12 6 5 ${background})
elseif(CHECK STREQUAL "default")
  set(v ${WORK}/default.i32)
  run(0 "" --example "Apfelmänchen Standart" --values ${v})
  expect_size(${v} 1139328)
  expect_value(${v} 552 5 5 f8240100)
  expect_value(${v} 552 276 258 08d32301)
  expect_value(${v} 552 400 100 e86e0300)
  expect_value(${v} 552 4 5 ${background})
  expect_value(${v} 552 547 511 f8240100)
  expect_value(${v} 552 548 511 ${background})

  # Sides of 32768 pixels: the rows go to the files as they are finished.
  foreach(size IN ITEMS 32768x64 64x32768)
    run(0 "" --size ${size} --out ${WORK}/${size}.bmp)
    run(0 "" --size ${size} --out ${WORK}/${size}.png)
    expect_same_pixels(${WORK}/${size}.png ${WORK}/${size}.bmp)
  endforeach()
  # File size 54 + 98304 * 64, reserved, pixel offset, info header size, width, height.
  file(READ ${WORK}/32768x64.bmp header OFFSET 2 LIMIT 24 HEX)
  if(NOT header STREQUAL "360060000000000036000000280000000080000040000000")
    fail("32768x64.bmp: header ${header}")
  endif()
else()
  fail("unknown CHECK '${CHECK}'")
endif()
