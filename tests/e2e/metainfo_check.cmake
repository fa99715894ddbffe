# The software-centre entry passes appstreamcli's checks with its pedantic
# hints (no network: the screenshots' addresses are not fetched) and names
# the same component id as the menu entry does.
# cmake -DAPPSTREAMCLI=<appstreamcli> -DMETAINFO=<id>.metainfo.xml -DDESKTOP=<kelmaro.desktop>
#       -DWORK=<dir> -P metainfo_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
fresh_folder(${WORK})

check_run(0 "" ${APPSTREAMCLI} validate --pedantic --strict --no-net ${METAINFO})
# Hints of every level, pedantic ones too, are lines "X: id:line: tag".
if(last_out MATCHES "(^|\n)[EWIP]: ")
  fail("appstreamcli validate --pedantic reports:\n${last_out}")
endif()

# One id in three places: the file name, <id>, and X-AppStream-ID of the menu
# entry, which the entry's <launchable> names.
get_filename_component(file_name ${METAINFO} NAME)
string(REGEX REPLACE "\\.metainfo\\.xml$" "" file_id "${file_name}")
file(READ ${METAINFO} metainfo)
string(REGEX MATCH "<id>([^<]*)</id>" _ "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL file_id)
  fail("${file_name}: <id>${CMAKE_MATCH_1}</id> differs from the file name")
endif()
file(STRINGS ${DESKTOP} desktop_id REGEX "^X-AppStream-ID=")
if(NOT desktop_id STREQUAL "X-AppStream-ID=${file_id}")
  fail("${DESKTOP}: '${desktop_id}', expected X-AppStream-ID=${file_id}")
endif()
get_filename_component(desktop_name ${DESKTOP} NAME)
expect_contains("${metainfo}" "<launchable type=\"desktop-id\">${desktop_name}</launchable>" ${file_name})
