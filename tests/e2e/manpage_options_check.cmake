# Fails when an option that `TOOL --help` shows is missing from the manual page:
# cmake -DTOOL=<exe> -DPAGE=<page.1> -P manpage_options_check.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(name ${TOOL} NAME)

execute_process(COMMAND ${TOOL} --help RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name} --help: exit ${rc}\n${err}")
endif()

# An option is a word of letters, digits and hyphens that starts with "-" and
# a letter, after a blank, "[", "(", "|" or ",". Negative numbers and
# hyphenated words do not match.
# (Brackets become blanks first: in a CMake list they would join elements.)
string(REGEX REPLACE "[][(|,]" " " help "${help}")
string(REGEX MATCHALL "[ \t\n]--?[A-Za-z][A-Za-z0-9-]*" found "\n${help}")
set(options "")
foreach(match IN LISTS found)
  string(STRIP "${match}" option)
  list(APPEND options ${option})
endforeach()
list(REMOVE_DUPLICATES options)
if(NOT "--help" IN_LIST options)
  message(FATAL_ERROR "${name} --help: the text shows no --help, so it was not read right:\n${help}")
endif()

# The section OPTIONS as read: "\-" is a hyphen, and font changes split no words.
file(READ ${PAGE} page)
string(REGEX MATCH "\n\\.SH OPTIONS\n.*" page "${page}")
string(REGEX REPLACE "(.)\n\\.SH .*" "\\1" page "${page}")
if(page STREQUAL "")
  message(FATAL_ERROR "${PAGE} has no section OPTIONS")
endif()
string(REPLACE "\\-" "-" page "${page}")
string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")
string(REGEX REPLACE "\\\\f\\[[A-Z]*\\]" "" page "${page}")

set(missing "")
foreach(option IN LISTS options)
  string(REGEX MATCH "(^|[^A-Za-z0-9-])${option}([^A-Za-z0-9-]|$)" hit "${page}")
  if(hit STREQUAL "")
    list(APPEND missing ${option})
  endif()
endforeach()
if(missing)
  list(JOIN missing " " missing)
  message(FATAL_ERROR "${PAGE}: OPTIONS does not describe ${missing}")
endif()
list(JOIN options " " options)
message(STATUS "${name}: ${options}")
