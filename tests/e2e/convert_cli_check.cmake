# Runs kelmaro-convert and checks its results:
# cmake -DCONVERT=<exe> -DPNG_MATCHES_BMP=<exe> -DWORK=<dir> -DCORPUS=<dir> -DFIXTURES=<dir>
# [-DRENDER=<exe>] -P convert_cli_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
fresh_folder(${WORK})

# run(<expected exit> <stderr substring or ""> args...): kelmaro-convert; sets
# last_out and last_err.
macro(run run_rc run_err)
  check_run(${run_rc} "${run_err}" ${CONVERT} ${ARGN})
endmacro()

# Command line.
run(0 "" --help)
string(FIND "${last_out}" "IN OUT.bmp" at)
if(at EQUAL -1)
  fail("--help does not show the usage")
endif()
string(FIND "${last_out}" "IN OUT.bmp|OUT.png" at)
if(at EQUAL -1)
  fail("--help does not name the PNG output")
endif()
run(2 "usage:")
run(2 "usage:" a.gif)
run(2 "usage:" --bogus ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/out.bmp)
run(2 "usage:" -x ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/out.bmp)
run(2 "usage:" --format gif ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/out.bmp)
run(2 "usage:" ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/out.bmp ${WORK}/third.bmp)
run(0 "" -h)
expect_contains("${last_out}" "--format png|bmp" "kelmaro-convert -h")
run(0 "" --version)
if(NOT last_out MATCHES "^kelmaro-convert [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  fail("kelmaro-convert --version printed '${last_out}'")
endif()
# The output's format comes from its name; any other name is refused before loading.
run(2 "OUT must be a file name ending in .bmp or .png" ${WORK}/fehlt.gif ${WORK}/out.gif)
run(2 "usage:" ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/out)
if(EXISTS ${WORK}/out.gif OR EXISTS ${WORK}/out)
  fail("a refused output name was written")
endif()

# A 2 x 2 GIF with one transparent pixel: white shows through. Header: "BM",
# size 70, offset 54, 40-byte info header, 2 x 2, 1 plane, 24 bits.
run(0 "" ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/transparent.bmp)
expect_size(${WORK}/transparent.bmp 70)
expect_bytes(${WORK}/transparent.bmp 0 424d46000000000000003600000028000000020000000200000001001800)
# Bottom row first (blue, white), then the top row (transparent -> white, green);
# blue, green, red per pixel, each row padded to 8 bytes.
expect_bytes(${WORK}/transparent.bmp 54 ff0000ffffff0000ffffff00ff000000)

# The same as a PNG file (the extension in any case): the same pixels.
run(0 "" ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/transparent.Png)
expect_same_pixels(${WORK}/transparent.Png ${WORK}/transparent.bmp)

# An icon: the 32 x 32 entry.
run(0 "" ${CORPUS}/ico/generated/icon-multi-16-32-48-256-mixed.ico ${WORK}/icon.bmp)
expect_size(${WORK}/icon.bmp 3126)
expect_bytes(${WORK}/icon.bmp 18 2000000020000000)

# JPEG with the extension in capitals: 141 x 93, rows of 424 bytes.
file(COPY_FILE ${CORPUS}/jpeg/generated/baseline-420-141x93.jpg ${WORK}/BILD.JPG)
run(0 "" ${WORK}/BILD.JPG ${WORK}/jpeg.bmp)
expect_size(${WORK}/jpeg.bmp 39486)
expect_bytes(${WORK}/jpeg.bmp 18 8d0000005d000000)
run(0 "" ${WORK}/BILD.JPG ${WORK}/jpeg.png)
expect_same_pixels(${WORK}/jpeg.png ${WORK}/jpeg.bmp)

# An empty JPEG file is an empty picture: an empty BMP file.
file(TOUCH ${WORK}/leer.jpg)
run(0 "" ${WORK}/leer.jpg ${WORK}/leer.bmp)
expect_size(${WORK}/leer.bmp 0)
run(0 "" ${WORK}/leer.jpg ${WORK}/leer.png)
expect_size(${WORK}/leer.png 0)

# Failures: the message on stderr, exit 1, nothing written.
run(1 "Unbekannte Bilddateierweiterung (.tif)" ${WORK}/bild.tif ${WORK}/fail.bmp)
run(1 "kelmaro-convert: cannot read '${WORK}/fehlt.gif': No such file or directory" ${WORK}/fehlt.gif
    ${WORK}/fail.bmp)
file(MAKE_DIRECTORY ${WORK}/ordner.gif)
run(1 "kelmaro-convert: cannot read '${WORK}/ordner.gif': Is a directory" ${WORK}/ordner.gif ${WORK}/fail.bmp)
file(WRITE ${WORK}/kaputt.png "not a PNG file")
run(1 "'${WORK}/kaputt.png' is not a PNG file kelmaro-convert can read" ${WORK}/kaputt.png ${WORK}/fail.bmp)
run(1 "Invalid block type" ${CORPUS}/gif/image-rs/zero-loop-count.gif ${WORK}/fail.bmp)
run(1 "JPEG-Fehler #" ${CORPUS}/jpeg/crash/missing-sos.jpg ${WORK}/fail.bmp)
run(1 "Ungültiges Symbol" ${CORPUS}/ico/bad/regression-oom-0d0085eb7f66ea55d9119206235cd29e089b9140.ico
    ${WORK}/fail.bmp)
if(EXISTS ${WORK}/fail.bmp)
  fail("a failed conversion wrote ${WORK}/fail.bmp")
endif()
run(1 "kelmaro-convert: cannot write '${WORK}/no/such/folder/out.bmp': No such file or directory"
    ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/no/such/folder/out.bmp)
run(1 "kelmaro-convert: cannot write '${WORK}/no/such/folder/out.png': No such file or directory"
    ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/no/such/folder/out.png)
run(1 "kelmaro-convert: cannot write '/dev/full': No space left on device" --format png
    ${CORPUS}/gif/pygif-suite/transparent.gif /dev/full)
file(GLOB left ${WORK}/*.*.*)
if(left)
  fail("temporary files left beside the output files: ${left}")
endif()

# PNG files, the renderer's own among them, with the project's PNG reader: the
# same pixels as the BMP file of the same drawing. A PNG file made from it
# keeps the drawing's parameters (--from reads them back), a BMP file has none.
if(RENDER)
  execute_process(COMMAND ${RENDER} --example "Spiralnebel 1" --size 37x23 --out ${WORK}/drawing.png --quiet)
  execute_process(COMMAND ${RENDER} --example "Spiralnebel 1" --size 37x23 --out ${WORK}/drawing.bmp --quiet)
  run(0 "" ${WORK}/drawing.png ${WORK}/from-png.bmp)
  expect_same_pixels(${WORK}/drawing.png ${WORK}/from-png.bmp)
  run(0 "" ${WORK}/drawing.png ${WORK}/again.PNG)
  expect_same_pixels(${WORK}/again.PNG ${WORK}/drawing.bmp)
  execute_process(COMMAND ${RENDER} --from ${WORK}/again.PNG --save-params - OUTPUT_VARIABLE saved RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT saved MATCHES "real-from = \"-0,7692\"")
    fail("the converted PNG file lost the parameters: exit ${rc}\n${saved}")
  endif()
endif()

# An alpha channel is drawn over white: a 2 x 1 PNG file of opaque red and
# fully transparent blue.
run(0 "" ${FIXTURES}/red-and-clear-blue-2x1.png ${WORK}/alpha.bmp)
# One row: red (blue, green, red bytes 0000ff), white (ffffff), padded to 8 bytes.
expect_bytes(${WORK}/alpha.bmp 54 0000ffffffff0000)

# Standard output ("-"): a PNG file by default, a BMP file with --format bmp;
# through a pipe the same pixels.
execute_process(COMMAND sh -c "\"$0\" \"$1\" - | cat > \"$2\"" ${CONVERT} ${CORPUS}/gif/pygif-suite/transparent.gif
                        ${WORK}/piped.png RESULT_VARIABLE rc)
expect_same_pixels(${WORK}/piped.png ${WORK}/transparent.bmp)
execute_process(COMMAND sh -c "\"$0\" --format=bmp \"$1\" - | cat > \"$2\"" ${CONVERT}
                        ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/piped.bmp RESULT_VARIABLE rc)
expect_same_pixels(${WORK}/transparent.Png ${WORK}/piped.bmp)

# "--" ends the options: names that start with "-". Names that are not UTF-8
# (Latin-1 "ä" as the byte E4) in a UTF-8 locale come through as the bytes given.
file(COPY_FILE ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/-bild.gif)
execute_process(COMMAND ${CONVERT} -- -bild.gif -out.bmp WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/-out.bmp)
  fail("kelmaro-convert -- -bild.gif -out.bmp: exit ${rc}\n${err}")
endif()
execute_process(COMMAND sh -c "cp \"$1\" \"$(printf 'b\\344d.gif')\" && LC_ALL=C.UTF-8 \"$0\" \"$(printf 'b\\344d.gif')\" \"$(printf '\\344.png')\" && test -f \"$(printf '\\344.png')\""
                ${CONVERT} ${CORPUS}/gif/pygif-suite/transparent.gif WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("a Latin-1 file name: exit ${rc}\n${err}")
endif()
