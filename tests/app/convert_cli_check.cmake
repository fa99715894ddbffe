# Runs kelmaro-convert and checks its results:
# cmake -DCONVERT=<exe> -DPNG_MATCHES_BMP=<exe> -DWORK=<dir> -DCORPUS=<dir> -P convert_cli_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# run(<expected exit> <stderr substring or ""> args...)
function(run expected_rc expected_err)
  execute_process(COMMAND ${CONVERT} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    fail("kelmaro-convert ${ARGN}: exit ${rc}, expected ${expected_rc}\n${err}")
  endif()
  if(NOT expected_err STREQUAL "")
    string(FIND "${err}" "${expected_err}" at)
    if(at EQUAL -1)
      fail("kelmaro-convert ${ARGN}: stderr lacks '${expected_err}':\n${err}")
    endif()
  endif()
  set(last_out "${out}" PARENT_SCOPE)
endfunction()

# expect_bytes(<file> <offset> <hex>)
function(expect_bytes file offset hex)
  string(LENGTH "${hex}" digits)
  math(EXPR count "${digits} / 2")
  file(READ ${file} got OFFSET ${offset} LIMIT ${count} HEX)
  if(NOT got STREQUAL hex)
    fail("${file} at ${offset}: ${got}, expected ${hex}")
  endif()
endfunction()

# expect_same_pixels(<file.png> <file.bmp>)
function(expect_same_pixels png bmp)
  execute_process(COMMAND ${PNG_MATCHES_BMP} ${png} ${bmp} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail("${png} and ${bmp} differ: ${err}")
  endif()
endfunction()

function(expect_size file bytes)
  file(SIZE ${file} size)
  if(NOT size EQUAL bytes)
    fail("${file}: ${size} bytes, expected ${bytes}")
  endif()
endfunction()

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
run(1 "Unbekannte Bilddateierweiterung (.png)" ${WORK}/bild.png ${WORK}/fail.bmp)
run(1 "Datei ${WORK}/fehlt.gif kann nicht geöffnet werden" ${WORK}/fehlt.gif ${WORK}/fail.bmp)
run(1 "Invalid block type" ${CORPUS}/gif/image-rs/zero-loop-count.gif ${WORK}/fail.bmp)
run(1 "JPEG-Fehler #" ${CORPUS}/jpeg/crash/missing-sos.jpg ${WORK}/fail.bmp)
run(1 "Ungültiges Symbol" ${CORPUS}/ico/bad/regression-oom-0d0085eb7f66ea55d9119206235cd29e089b9140.ico
    ${WORK}/fail.bmp)
if(EXISTS ${WORK}/fail.bmp)
  fail("a failed conversion wrote ${WORK}/fail.bmp")
endif()
run(1 "kann nicht erstellt werden" ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/no/such/folder/out.bmp)
run(1 "kann nicht erstellt werden" ${CORPUS}/gif/pygif-suite/transparent.gif ${WORK}/no/such/folder/out.png)
file(GLOB left ${WORK}/*.*.*)
if(left)
  fail("temporary files left beside the output files: ${left}")
endif()
