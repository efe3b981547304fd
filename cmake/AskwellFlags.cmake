# Common compile flags for every target of the project: link askwell_flags.
add_library(askwell_flags INTERFACE)
target_compile_options(askwell_flags INTERFACE
  -Wall -Wextra -Wpedantic -Werror)
target_compile_features(askwell_flags INTERFACE cxx_std_20)
# GCC 12 at -O3 reports std::string concatenations as overlapping copies (-Wrestrict, GCC bug
# 105329), a false alarm on correct code; the optimised builds would not build with -Werror.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(askwell_flags INTERFACE -Wno-restrict)
endif()

if(ASKWELL_SANITIZE)
  target_compile_options(askwell_flags INTERFACE -fsanitize=${ASKWELL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(askwell_flags INTERFACE -fsanitize=${ASKWELL_SANITIZE})
endif()
