# askwell_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable per library; every case becomes a CTest test, with the labels given
# (the GUI tests carry "gui", so a run can pick or leave them out with -L / -LE).
function(askwell_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} askwell_test_support GTest::gtest GTest::gtest_main askwell_flags)
  target_compile_definitions(${name} PRIVATE ASKWELL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120 LABELS "${ARG_LABELS}")
endfunction()
