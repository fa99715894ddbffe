# Runs kelmaro-render and kelmaro-convert outside a desktop session (no
# XDG_RUNTIME_DIR, no display, no Qt platform chosen) and checks that stderr
# holds the tool's own messages and nothing else:
# cmake -DRENDER=<exe> -DCONVERT=<exe> -DWORK=<dir> -DCORPUS=<dir> -P quiet_cli_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
fresh_folder(${WORK})

# run(<expected exit> <expected stderr, exactly> <program> args...): outside a
# desktop session.
set(CHECK_EXACT_STDERR ON)
macro(run run_rc run_err)
  check_run(${run_rc} "${run_err}" ${CMAKE_COMMAND} -E env --unset=XDG_RUNTIME_DIR --unset=DISPLAY
            --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM ${ARGN})
endmacro()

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
run(1 "kelmaro-convert: cannot read '${WORK}/fehlt.gif': No such file or directory\n" ${CONVERT} ${WORK}/fehlt.gif
    ${WORK}/fail.bmp)
