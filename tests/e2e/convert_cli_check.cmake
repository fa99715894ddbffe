# Runs kelmaro-convert and checks its results:
# cmake -DCONVERT=<exe> -DPNG_MATCHES_BMP=<exe> -DWORK=<dir> -DCORPUS=<dir> -P convert_cli_check.cmake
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
