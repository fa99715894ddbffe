# kelmaro-render as people use it: parameters that travel with the picture,
# interrupts, pipes, failures with their reasons, the command-line
# conventions and posters:
# cmake -DRENDER=<exe> -DPNG_MATCHES_BMP=<exe> -DMATCHES_VALUES=<exe> -DWORK=<dir> [-DMAGICK=<convert>]
#       -DCHECK=params|signals|pipes|conventions|posters -P render_user_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
fresh_folder(${WORK})

macro(run run_rc run_err)
  check_run(${run_rc} "${run_err}" ${RENDER} ${ARGN})
endmacro()

# shell(<script> [args...]): runs the script with sh, $0 being kelmaro-render
# and $1... the args; sets rc, out and err.
macro(shell script)
  execute_process(COMMAND sh -c "${script}" ${RENDER} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endmacro()

# expect_matches_values(<picture> <value file>): the picture shows the values.
function(expect_matches_values picture values)
  execute_process(COMMAND ${MATCHES_VALUES} ${picture} ${values} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail("${picture} does not show ${values}: ${err}")
  endif()
endfunction()

function(expect_same_file a b)
  file(SHA256 ${a} ha)
  file(SHA256 ${b} hb)
  if(NOT ha STREQUAL hb)
    fail("${a} and ${b} differ")
  endif()
endfunction()

# A drawing whose texts are as typed, blanks and all: "Spiralnebel 1" with
# two blanks before the depth and "." as the separator.
set(fields "-0.7692" "-0.7632" "0.0979" "0.1036" "  75000" "255")
set(drawing --fields ${fields} --separator . --quiet)
set(sh_drawing "--fields -0.7692 -0.7632 0.0979 0.1036 '  75000' 255 --separator . --quiet")

if(CHECK STREQUAL "params")
  # The picture holds the parameters; --from redraws it bit for bit, also at
  # another size: the same values, and the same file as drawn from the texts.
  run(0 "" ${drawing} --size 37x23 --out ${WORK}/bild.png --values ${WORK}/direct.i32)
  run(0 "" --from ${WORK}/bild.png --values ${WORK}/from.i32)
  expect_same_file(${WORK}/from.i32 ${WORK}/direct.i32)
  run(0 "" ${drawing} --size 60x41 --out ${WORK}/direct-60.png)
  run(0 "" --from ${WORK}/bild.png --size 60x41 --out ${WORK}/from-60.png)
  expect_same_file(${WORK}/from-60.png ${WORK}/direct-60.png)
  if(MAGICK)
    # An outside reader sees the texts.
    execute_process(COMMAND ${MAGICK} ${WORK}/bild.png -format "%[kelmaro:real-from]|%[kelmaro:depth]|%[kelmaro:size]"
                            info: OUTPUT_VARIABLE shown RESULT_VARIABLE rc)
    if(NOT shown STREQUAL "-0.7692|  75000|37x23")
      fail("ImageMagick reads the parameters as '${shown}' (exit ${rc})")
    endif()
  endif()

  # --save-params writes them; --params reads them back; the command line wins.
  run(0 "" ${drawing} --size 37x23 --save-params ${WORK}/bild.params)
  file(READ ${WORK}/bild.params saved)
  expect_contains("${saved}" "depth = \"  75000\"\n" "the parameter file")
  expect_contains("${saved}" "separator = \".\"\n" "the parameter file")
  run(0 "" --params ${WORK}/bild.params --values ${WORK}/params.i32)
  expect_same_file(${WORK}/params.i32 ${WORK}/direct.i32)
  run(0 "" --fields ${fields} --separator . --mode rotgruen --size 13x11 --values ${WORK}/direct-rg.i32)
  run(0 "" --params ${WORK}/bild.params --mode=rotgruen --size=13x11 --values ${WORK}/params-rg.i32)
  expect_same_file(${WORK}/params-rg.i32 ${WORK}/direct-rg.i32)
  run(0 "" --from ${WORK}/bild.png --save-params ${WORK}/from.params)
  expect_same_file(${WORK}/from.params ${WORK}/bild.params)

  # A file written by hand: comments, bare and quoted values, keys left out
  # (they come from the first example).
  file(WRITE ${WORK}/hand.params "# Spiralnebel 1, by hand\n\n  real-from = -0,7692   # the left edge\n"
             "real-to=-0,7632\nimag-from = \"0,0979\"\nimag-to = 0,1036\nsize = 37x23 # small\n")
  run(0 "" --params ${WORK}/hand.params --values ${WORK}/hand.i32)
  run(0 "" --example "Spiralnebel 1" --size 37x23 --values ${WORK}/example.i32)
  expect_same_file(${WORK}/hand.i32 ${WORK}/example.i32)

  # Failures: a bad line (exit 2), files that cannot be read or hold no
  # parameters (exit 1), both sources at once (exit 2).
  file(WRITE ${WORK}/bad.params "size = 37x23\n# fine so far\nfarbe = rot\n")
  run(2 "kelmaro-render: '${WORK}/bad.params' line 3: unknown key 'farbe'" --params ${WORK}/bad.params)
  file(WRITE ${WORK}/bad.params "size = 37\n")
  run(2 "kelmaro-render: '${WORK}/bad.params' line 1: size must be WxH" --params ${WORK}/bad.params)
  file(WRITE ${WORK}/bad.params "real-from = \"-2,02\n")
  run(2 "line 1: a quoted value without its closing quote" --params ${WORK}/bad.params)
  run(1 "kelmaro-render: cannot read '${WORK}/none.params': No such file or directory"
      --params ${WORK}/none.params)
  run(1 "kelmaro-render: cannot read '${WORK}/none.png': No such file or directory" --from ${WORK}/none.png)
  run(0 "" --size 13x11 --out ${WORK}/bild.bmp)
  run(1 "kelmaro-render: '${WORK}/bild.bmp' is not a PNG file" --from ${WORK}/bild.bmp)
  set(foreign ${CMAKE_CURRENT_LIST_DIR}/fixtures/red-and-clear-blue-2x1.png)
  run(1 "kelmaro-render: '${foreign}' holds no drawing parameters of kelmaro-render" --from ${foreign})
  run(2 "--params and --from exclude each other" --params ${WORK}/bild.params --from ${WORK}/bild.png)
elseif(CHECK STREQUAL "signals")
  # A real signal to a real process in the middle of a drawing: every
  # temporary file removed, the earlier files as they were, exit 128 + the
  # signal. The drawings take minutes; each is ended as soon as all of its
  # files have been created (waited for up to ten minutes, never timed).
  set(driver [=[
    "$0" $3 --out "$1" --values "$2" --quiet &
    pid=$!
    i=0
    until ls "$1".* >/dev/null 2>&1 && ls "$2".* >/dev/null 2>&1; do
      i=$((i + 1)); [ $i -gt 6000 ] && { kill -9 $pid; exit 99; }
      sleep 0.1
    done
    kill -$4 $pid
    wait $pid
  ]=])
  foreach(case IN ITEMS "INT;130;--size 16384x16384" "TERM;143;--reference --size 3000x3000"
                        "HUP;129;--reference --size 3000x3000")
    list(GET case 0 signal)
    list(GET case 1 status)
    list(GET case 2 args)
    fresh_folder(${WORK}/${signal})
    file(WRITE ${WORK}/${signal}/bild.png "an earlier picture")
    file(WRITE ${WORK}/${signal}/werte.i32 "earlier values")
    shell("${driver}" ${WORK}/${signal}/bild.png ${WORK}/${signal}/werte.i32 "${args}" ${signal})
    file(GLOB left RELATIVE ${WORK}/${signal} ${WORK}/${signal}/*)
    file(READ ${WORK}/${signal}/bild.png picture)
    file(READ ${WORK}/${signal}/werte.i32 values)
    if(NOT rc EQUAL status OR NOT left STREQUAL "bild.png;werte.i32" OR NOT picture STREQUAL "an earlier picture"
       OR NOT values STREQUAL "earlier values")
      fail("SIG${signal}: exit ${rc} (expected ${status}), files ${left}, picture '${picture}'\n${err}")
    endif()
  endforeach()
elseif(CHECK STREQUAL "pipes")
  # "-" is standard output: the same PNG file through a pipe as into a file,
  # a BMP file (top-down there) with the same pixels, the values as in a file.
  run(0 "" ${drawing} --size 37x23 --out ${WORK}/bild.png --values ${WORK}/werte.i32)
  shell("\"$0\" ${sh_drawing} --size 37x23 --out - | cat > piped.png")
  expect_same_file(${WORK}/piped.png ${WORK}/bild.png)
  shell("\"$0\" --size 37x23 --example 'Spiralnebel 1' --out - --format bmp | cat > piped.bmp")
  expect_same_pixels(${WORK}/bild.png ${WORK}/piped.bmp)
  expect_bytes(${WORK}/piped.bmp 22 e9ffffff) # height -23: top-down
  run(0 "" --size 37x23 --example "Spiralnebel 1" --values ${WORK}/spiral.i32)
  expect_matches_values(${WORK}/piped.bmp ${WORK}/spiral.i32)
  shell("\"$0\" ${sh_drawing} --size 37x23 --values - | cat > piped.i32")
  expect_same_file(${WORK}/piped.i32 ${WORK}/werte.i32)
  shell("\"$0\" ${sh_drawing} --size 37x23 --save-params - | cat > piped.params")
  file(READ ${WORK}/piped.params saved)
  expect_contains("${saved}" "size = 37x23" "--save-params -")
  # Standard output on a regular file is written in place, not replaced.
  shell("\"$0\" ${sh_drawing} --size 37x23 --out - > redirected.png")
  expect_same_file(${WORK}/redirected.png ${WORK}/bild.png)
  run(2 "only one output can go to standard output" --values - --out -)
  run(2 "only one output can go to standard output" --out=- --save-params=-)

  # A full device: the file's name and the system's reason, exit 1.
  run(1 "kelmaro-render: cannot write '/dev/full': No space left on device" --out /dev/full --format png)
  run(1 "kelmaro-render: cannot write '/dev/full': No space left on device" --out /dev/full --format bmp)
  run(1 "kelmaro-render: cannot write '/dev/full': No space left on device" --values /dev/full)
  shell("\"$0\" --size 37x23 --out - > /dev/full")
  if(NOT rc EQUAL 1 OR NOT err STREQUAL "kelmaro-render: cannot write standard output: No space left on device\n")
    fail("--out - on /dev/full: exit ${rc}, '${err}'")
  endif()
elseif(CHECK STREQUAL "conventions")
  run(0 "" --version)
  if(NOT last_out MATCHES "^kelmaro-render [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    fail("--version printed '${last_out}'")
  endif()
  run(0 "" -h)
  expect_contains("${last_out}" "usage: kelmaro-render" "-h")
  expect_contains("${last_out}" "kelmaro-render --from klein.png --size 40000x30000" "-h")
  # --opt=value and --opt value alike; "--" at the end.
  run(0 "" --example "Spiralnebel 1" --size 37x23 --values ${WORK}/spaced.i32)
  run(0 "" "--example=Spiralnebel 1" --size=37x23 --values=${WORK}/joined.i32 --)
  expect_same_file(${WORK}/joined.i32 ${WORK}/spaced.i32)
  # Bad options: exit 2 with the usage line.
  foreach(args IN ITEMS "-x" "bild.png" "--;bild.png" "--quiet=ja" "--fields=1" "--size=" "--threads=0"
                        "--format;gif" "--dpi;0" "--dpi;abc" "--out;bild")
    run(2 "usage: kelmaro-render" ${args})
  endforeach()
elseif(CHECK STREQUAL "posters")
  # Sides up to 100000 pixels for PNG and value files.
  run(0 "" --size 100000x12 --out ${WORK}/wide.png --values ${WORK}/wide.i32)
  expect_size(${WORK}/wide.i32 4800000)
  run(0 "" --size 100000x12 --out ${WORK}/wide.bmp)
  expect_size(${WORK}/wide.bmp 3600054)
  expect_matches_values(${WORK}/wide.png ${WORK}/wide.i32)
  expect_matches_values(${WORK}/wide.bmp ${WORK}/wide.i32)
  run(2 "usage:" --size 100001x12)
  # BMP as far as its size field goes: 100000 x 14316 fits in 4 GiB (the
  # run then fails at the missing folder, before drawing), one row more does not.
  run(1 "cannot write '${WORK}/missing/big.bmp'" --size 100000x14316 --out ${WORK}/missing/big.bmp)
  run(2 "a BMP file of 100000x14317 pixels is larger than its header can state (4 GiB); write a .png file"
      --size 100000x14317 --out ${WORK}/big.bmp)
  # --dpi: 300 dots per inch are 11811 (0x2E23) pixels per metre, both ways.
  run(0 "" --size 37x23 --dpi 300 --out ${WORK}/print.png)
  expect_bytes(${WORK}/print.png 33 0000000970485973 00002e2300002e2301)
  run(0 "" --size 37x23 --dpi=300 --out ${WORK}/print.bmp)
  expect_bytes(${WORK}/print.bmp 38 232e0000232e0000)
  run(0 "" --size 37x23 --out ${WORK}/plain.bmp)
  expect_bytes(${WORK}/plain.bmp 38 0000000000000000)
else()
  fail("unknown CHECK '${CHECK}'")
endif()
