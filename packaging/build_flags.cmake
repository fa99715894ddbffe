# Debian's default build flags for optimised builds, as dpkg-buildflags gives
# them: the stack protector, checked string and memory functions
# (_FORTIFY_SOURCE), format string checks, and source paths recorded relative
# to the source folder; and resources built without file dates. Included by
# the top CMakeLists.txt before any target.
#
# They are taken only when the caller sets no flags of its own: with
# CMAKE_CXX_FLAGS given (or CXXFLAGS in the environment at the first
# configure, as Debian's package builds pass them) or KELMARO_DEBIAN_FLAGS off
# the build uses exactly what it is told. The build type keeps its own
# optimisation level and debug information (-O3 for Release), so dpkg's -O2
# and -g are left out.
option(KELMARO_DEBIAN_FLAGS "Optimised builds take the flags of dpkg-buildflags" ON)

find_program(KELMARO_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(KELMARO_DPKG_BUILDFLAGS)

# kelmaro_dpkg_flags(<variable> <CFLAGS|CPPFLAGS|CXXFLAGS|LDFLAGS>)
function(kelmaro_dpkg_flags variable kind)
  execute_process(COMMAND ${KELMARO_DPKG_BUILDFLAGS} --get ${kind} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O|g)")
  list(JOIN flags " " flags)
  set(${variable} "${flags}" PARENT_SCOPE)
endfunction()

if(KELMARO_DEBIAN_FLAGS AND KELMARO_DPKG_BUILDFLAGS AND CMAKE_CXX_FLAGS STREQUAL "" AND CMAKE_C_FLAGS STREQUAL ""
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" AND NOT KELMARO_SANITIZE AND NOT KELMARO_FUZZ)
  kelmaro_dpkg_flags(cppflags CPPFLAGS)
  kelmaro_dpkg_flags(cflags CFLAGS)
  kelmaro_dpkg_flags(cxxflags CXXFLAGS)
  kelmaro_dpkg_flags(ldflags LDFLAGS)
  # Normal variables over the empty cache entries: a later configure starts
  # from the same empty entries and gets the same flags again.
  set(CMAKE_C_FLAGS "${cppflags} ${cflags}")
  set(CMAKE_CXX_FLAGS "${cppflags} ${cxxflags}")
  foreach(kind IN ITEMS EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS "${CMAKE_${kind}_LINKER_FLAGS} ${ldflags}")
  endforeach()
  message(STATUS "Debian build flags: ${CMAKE_CXX_FLAGS} | ${ldflags}")
endif()

# Qt resources (AUTORCC) without file dates: rcc's formats 2 and 3 store each
# file's modification time, which a fresh checkout sets to the time of the
# checkout, so two checkouts of one commit built different programs. Format 1
# stores none; zstd compression needs format 3, so zlib compresses instead.
set(CMAKE_AUTORCC_OPTIONS --format-version 1 --no-zstd)
