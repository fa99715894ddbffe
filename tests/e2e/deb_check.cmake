# Builds the Debian package into WORK and checks what it holds:
# cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DDPKG_DEB=<dpkg-deb>
#       -DWORK=<dir> -DVERSION=<x.y.z> -P deb_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
fresh_folder(${WORK})

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
# package(<folder>): runs cpack into the folder; sets deb to the package made.
function(package folder)
  execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${folder} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack: exit ${rc}\n${out}")
  endif()
  set(deb ${folder}/kelmaro_${VERSION}_${arch}.deb)
  if(NOT EXISTS ${deb})
    file(GLOB made ${folder}/*.deb)
    message(FATAL_ERROR "no ${deb}; cpack made: ${made}\n${out}")
  endif()
  set(deb ${deb} PARENT_SCOPE)
endfunction()

# The same build packed again a moment later gives the same bytes: every
# file carries the date of the last commit, not the time of packing.
package(${WORK}/again)
set(again ${deb})
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
package(${WORK})
file(SHA256 ${deb} first)
file(SHA256 ${again} second)
if(NOT first STREQUAL second)
  fail("two cpack runs of one build give different packages: ${deb} and ${again}")
endif()

# Control fields.
function(field name expected_regex)
  execute_process(COMMAND ${DPKG_DEB} -f ${deb} ${name} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT value MATCHES "${expected_regex}")
    fail("${name}: '${value}' does not match '${expected_regex}'")
  endif()
endfunction()
field(Package "^kelmaro$")
field(Version "^${VERSION}$")
field(Architecture "^${arch}$")
field(Section "^graphics$")
field(Maintainer ".+ <.+@.+>")
field(Description "^[^\n]+\n .+")
# Worked out by dpkg-shlibdeps: versioned entries for the C library and Qt.
foreach(library IN ITEMS libc6 libstdc\\+\\+6 libqt6core6 libqt6gui6 libqt6widgets6)
  field(Depends "(^|, )${library} \\(>= [^)]+\\)(,|$)")
endforeach()
# The fonts the window's layout is measured for.
field(Recommends "(^|, )fonts-liberation(,|$)")

# Files: the list is printed for the log.
execute_process(COMMAND ${DPKG_DEB} -c ${deb} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c ${deb}: exit ${rc}")
endif()
message(STATUS "${deb}:\n${listing}")
set(expected
    "-rwxr-xr-x usr/bin/kelmaro"
    "-rwxr-xr-x usr/bin/kelmaro-render"
    "-rwxr-xr-x usr/bin/kelmaro-convert"
    "-rw-r--r-- usr/share/applications/kelmaro.desktop"
    "-rw-r--r-- usr/share/metainfo/org.kelmaro.kelmaro.metainfo.xml"
    "-rw-r--r-- usr/share/icons/hicolor/scalable/apps/kelmaro.svg"
    "-rw-r--r-- usr/share/man/man1/kelmaro.1.gz"
    "-rw-r--r-- usr/share/man/man1/kelmaro-render.1.gz"
    "-rw-r--r-- usr/share/man/man1/kelmaro-convert.1.gz"
    "-rw-r--r-- usr/share/doc/kelmaro/copyright"
    "-rw-r--r-- usr/share/doc/kelmaro/changelog.gz")
set(sizes 16 22 24 32 48 64 128 256)
foreach(size IN LISTS sizes)
  list(APPEND expected "-rw-r--r-- usr/share/icons/hicolor/${size}x${size}/apps/kelmaro.png")
endforeach()
foreach(entry IN LISTS expected)
  string(REGEX MATCH "^([^ ]+) (.*)$" _ "${entry}")
  set(mode ${CMAKE_MATCH_1})
  string(REPLACE "+" "\\+" path "${CMAKE_MATCH_2}")
  if(NOT listing MATCHES "(^|\n)${mode} root/root +[0-9]+ [^\n]+ \\./${path}\n")
    fail("the package lacks ${path} (mode ${mode}, owner root)")
  endif()
endforeach()

# Contents: each icon as large as its folder says, manual pages and
# changelog compressed without a name or time stamp, programs stripped of
# their symbols and of the compilers' version notes (.comment).
execute_process(COMMAND ${DPKG_DEB} -x ${deb} ${WORK}/root RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x ${deb}: exit ${rc}")
endif()
set(root ${WORK}/root/usr)
foreach(size IN LISTS sizes)
  set(icon ${root}/share/icons/hicolor/${size}x${size}/apps/kelmaro.png)
  if(EXISTS ${icon})
    math(EXPR side "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" side "${side}")
    string(LENGTH "${side}" digits)
    while(digits LESS 8)
      string(PREPEND side "0")
      math(EXPR digits "${digits} + 1")
    endwhile()
    file(READ ${icon} header LIMIT 24 HEX)
    if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452${side}${side}$")
      fail("${icon} is not a ${size} x ${size} PNG: ${header}")
    endif()
  endif()
endforeach()
foreach(gz IN ITEMS man/man1/kelmaro.1.gz man/man1/kelmaro-render.1.gz man/man1/kelmaro-convert.1.gz
                   doc/kelmaro/changelog.gz)
  if(EXISTS ${root}/share/${gz})
    # Magic, deflate, no flags (no name), time stamp 0, best compression.
    file(READ ${root}/share/${gz} header LIMIT 9 HEX)
    if(NOT header STREQUAL "1f8b08000000000002")
      fail("${gz}: gzip header ${header}, expected 1f8b08000000000002 (gzip -9n)")
    endif()
  endif()
endforeach()
foreach(program IN ITEMS kelmaro kelmaro-render kelmaro-convert)
  if(EXISTS ${root}/bin/${program})
    file(STRINGS ${root}/bin/${program} symbols REGEX "^\\.symtab$" LIMIT_COUNT 1)
    if(symbols)
      fail("usr/bin/${program} is not stripped")
    endif()
    file(STRINGS ${root}/bin/${program} comment REGEX "^\\.comment$" LIMIT_COUNT 1)
    if(comment)
      fail("usr/bin/${program} has a .comment section")
    endif()
  endif()
endforeach()
