# The window program started where there is no graphical display (over ssh,
# in a console): one German line and exit status 1, no message of Qt's and no
# abort. With a platform chosen explicitly it starts as before.
# cmake -DKELMARO=<kelmaro> -DWORK=<dir> -P no_display_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
fresh_folder(${WORK})

set(CHECK_EXACT_STDERR ON)
set(without --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM)
set(missing "kelmaro: keine grafische Anzeige gefunden (DISPLAY oder WAYLAND_DISPLAY ist nicht gesetzt)\n")
check_run(1 "${missing}" ${CMAKE_COMMAND} -E env ${without} --unset=DISPLAY ${KELMARO})
# An empty value is no display either.
check_run(1 "${missing}" ${CMAKE_COMMAND} -E env ${without} DISPLAY= ${KELMARO})
# A display that is named but does not answer (a socket nobody listens on).
check_run(1 "kelmaro: die grafische Anzeige „unix:65000“ (DISPLAY) lässt sich nicht öffnen\n"
          ${CMAKE_COMMAND} -E env ${without} DISPLAY=unix:65000 ${KELMARO})

# QT_QPA_PLATFORM=offscreen needs no display: the program is still running
# after 5 s, and it has made its folder BILDER.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen
                        ${KELMARO}
                WORKING_DIRECTORY ${WORK} TIMEOUT 5 RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc MATCHES "timeout")
  fail("kelmaro (QT_QPA_PLATFORM=offscreen, no DISPLAY) ended: ${rc}\n${err}")
endif()
if(NOT IS_DIRECTORY ${WORK}/BILDER)
  fail("kelmaro (QT_QPA_PLATFORM=offscreen) made no folder BILDER")
endif()
