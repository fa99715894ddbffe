# Fails when a C++ file of the project differs from its form under
# .clang-format (clang-format --dry-run -Werror); lists the files that do:
# cmake -DROOT=<source tree> -DCLANG_FORMAT=<clang-format> -P format_check.cmake
# In a git checkout the tracked files are checked, elsewhere every .cpp and .h
# file below the source folders.
cmake_minimum_required(VERSION 3.25)

find_program(GIT git)
set(files "")
if(GIT AND EXISTS ${ROOT}/.git)
  execute_process(COMMAND ${GIT} -C ${ROOT} ls-files -- "*.cpp" "*.h" OUTPUT_VARIABLE listed
                  RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    string(REPLACE "\n" ";" listed "${listed}")
    foreach(file IN LISTS listed)
      if(NOT file STREQUAL "")
        list(APPEND files ${ROOT}/${file})
      endif()
    endforeach()
  endif()
endif()
if(NOT files)
  foreach(folder IN ITEMS app ui dialogs widgets pictures metafile codecs engine tests bench fuzz)
    file(GLOB_RECURSE found ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
    list(APPEND files ${found})
  endforeach()
endif()

# One call for all files; each file that differs is named in its messages.
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE messages)
set(differ "")
if(NOT rc EQUAL 0)
  string(REGEX MATCHALL "[^\n:]+:[0-9]+:[0-9]+: error" hits "${messages}")
  foreach(hit IN LISTS hits)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error$" "" file "${hit}")
    file(RELATIVE_PATH shown ${ROOT} ${file})
    list(APPEND differ ${shown})
  endforeach()
  list(REMOVE_DUPLICATES differ)
  if(NOT differ)
    set(differ "(clang-format failed: exit ${rc})\n${messages}")
  endif()
endif()
list(LENGTH files count)
if(differ)
  list(JOIN differ "\n  " shown)
  message(FATAL_ERROR "not in the form of .clang-format (clang-format -i fixes them):\n  ${shown}")
endif()
message(STATUS "${count} C++ files in the form of .clang-format")
