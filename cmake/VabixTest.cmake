# vabix_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [OWN_MAIN])
# OWN_MAIN: the sources bring their own main() (GUI tests set the offscreen platform).
# Builds one GoogleTest binary and registers every test in it with ctest.
function(vabix_add_test)
  if(NOT VABIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_MAIN" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The environment reaches each test through `env` in front of its command:
  # a list given to the ENVIRONMENT property of discovered tests keeps only
  # its first entry.
  set_target_properties(${ARG_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;VABIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};VABIX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QT_QPA_PLATFORM=offscreen")
  include(GoogleTest)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()
