# kelmaro-render on an orbit of 61425972 steps under "Iterationstiefe" 0, with
# the fast and with the reference renderer (included by tests/CMakeLists.txt).
# The reference one takes seconds: labelled "long".
if(TARGET kelmaro-render)
  foreach(renderer IN ITEMS fast reference)
    add_test(NAME app_render_long_orbit_${renderer}
             COMMAND ${CMAKE_COMMAND} -DRENDER=$<TARGET_FILE:kelmaro-render>
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/app_render_long_orbit_${renderer} -DRENDERER=${renderer}
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/app/render_long_orbit_check.cmake)
  endforeach()
  set_tests_properties(app_render_long_orbit_reference PROPERTIES LABELS long)
endif()
