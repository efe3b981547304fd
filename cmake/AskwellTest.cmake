# askwell_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per library; every case becomes a CTest test.
function(askwell_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} askwell_test_support GTest::gtest GTest::gtest_main askwell_flags)
  target_compile_definitions(${name} PRIVATE ASKWELL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endfunction()
