# The command-line tools print their own messages only, also outside a desktop
# session (included by tests/CMakeLists.txt).
if(TARGET kelmaro-render AND TARGET kelmaro-convert)
  add_test(NAME app_quiet
           COMMAND ${CMAKE_COMMAND} -DRENDER=$<TARGET_FILE:kelmaro-render>
                   -DCONVERT=$<TARGET_FILE:kelmaro-convert> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/app_quiet
                   -DCORPUS=${CMAKE_CURRENT_SOURCE_DIR}/data
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/app/quiet_cli_check.cmake)
endif()
