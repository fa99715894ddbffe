# Runs kelmaro-render and kelmaro-convert outside a desktop session (no
# XDG_RUNTIME_DIR, no display, no Qt platform chosen) and checks that stderr
# holds the tool's own messages and nothing else:
# cmake -DRENDER=<exe> -DCONVERT=<exe> -DWORK=<dir> -DCORPUS=<dir> -P quiet_cli_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# run(<expected exit> <expected stderr, exactly> <program> args...)
function(run expected_rc expected_err)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_RUNTIME_DIR --unset=DISPLAY
                          --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  string(REPLACE ";" " " command "${ARGN}")
  if(NOT rc EQUAL expected_rc)
    fail("${command}: exit ${rc}, expected ${expected_rc}\n${err}")
  endif()
  if(NOT err STREQUAL expected_err)
    fail("${command}: stderr is\n'${err}'\nexpected\n'${expected_err}'")
  endif()
endfunction()

run(0 "" ${RENDER} --example "Spiralnebel 1" --values ${WORK}/values.i32)
run(0 "" ${RENDER} --example "Spiralnebel 1" --size 37x23 --out ${WORK}/drawing.bmp)
run(1 "Fließkommadivision durch Null\n" ${RENDER} --size 0x0 --out ${WORK}/empty.bmp)

# One good file of each format; the metafiles draw text, so they need fonts.
foreach(picture IN ITEMS bmp/good/pal8.bmp ico/generated/icon-24bpp-32x32-with-and-mask.ico
                         emf/generated/gnuplot-lines-text.emf wmf/generated/lo-shapes-text-bitmap.wmf
                         jpeg/generated/baseline-420-141x93.jpg gif/pygif-suite/transparent.gif)
  get_filename_component(name ${picture} NAME)
  run(0 "" ${CONVERT} ${CORPUS}/${picture} ${WORK}/${name}.bmp)
endforeach()
run(1 "Datei ${WORK}/fehlt.gif kann nicht geöffnet werden\n" ${CONVERT} ${WORK}/fehlt.gif ${WORK}/fail.bmp)
