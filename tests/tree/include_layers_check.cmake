# Fails when a source file includes a header of a folder above its own in the
# layer order (app → ui → dialogs → widgets → pictures → metafile → codecs →
# engine: includes point down this list only), or when engine/ or codecs/,
# which build without Qt, include a Qt header:
# cmake -DROOT=<source tree> -P include_layers_check.cmake
cmake_minimum_required(VERSION 3.25)

set(layers app ui dialogs widgets pictures metafile codecs engine)
set(qt_free codecs engine)
set(violations "")

list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET layers ${index} folder)
  # The folders this one may include: itself and every one below it.
  list(SUBLIST layers ${index} -1 allowed)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown ${ROOT} ${source})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/")
        set(target ${CMAKE_MATCH_1})
        if(target IN_LIST layers AND NOT target IN_LIST allowed)
          list(APPEND violations "${shown}: ${line} (${folder}/ may include only ${allowed})")
        endif()
      elseif(folder IN_LIST qt_free AND line MATCHES "#[ \t]*include[ \t]*<Q")
        list(APPEND violations "${shown}: ${line} (${folder}/ builds without Qt)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "includes against the layer order:\n  ${shown}")
endif()
message(STATUS "every include points down the layer order")
