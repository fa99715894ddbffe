# Checks of the Debian package and the manual pages (packaging/), included by
# tests/CMakeLists.txt.

# Every option that a tool's --help shows is described in its manual page.
foreach(tool IN ITEMS kelmaro-render kelmaro-convert)
  if(TARGET ${tool})
    add_test(NAME package_manpage_${tool}
             COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}>
                     -DPAGE=${PROJECT_SOURCE_DIR}/packaging/man/${tool}.1
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/manpage_options_check.cmake)
    set_tests_properties(package_manpage_${tool} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endforeach()

# Builds the package with cpack and checks its contents. Only an optimised,
# uninstrumented build makes a package worth checking.
find_program(KELMARO_DPKG_DEB dpkg-deb)
find_program(KELMARO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR KELMARO_SANITIZE OR KELMARO_FUZZ)
  message(STATUS "package_deb not registered: only in a Release build without sanitizers")
elseif(NOT KELMARO_DPKG_DEB OR NOT KELMARO_DPKG_SHLIBDEPS)
  message(STATUS "package_deb not registered: needs dpkg-deb and dpkg-shlibdeps (dpkg-dev)")
elseif(TARGET kelmaro AND TARGET kelmaro-render AND TARGET kelmaro-convert)
  add_test(NAME package_deb
           COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
                   -DDPKG_DEB=${KELMARO_DPKG_DEB} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/package_deb
                   -DVERSION=${PROJECT_VERSION}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb_check.cmake)
  set_tests_properties(package_deb PROPERTIES TIMEOUT 300)
endif()
