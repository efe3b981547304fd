# askwell_add_module(<target> FOR <library> SOURCES <files...> LIBS <targets...> INTERFACE <headers...>)
#
# A module: code behind libraries so heavy that no program links it; every program loads it at run
# time, after its window is up (the application) or when first needed (tests, tools). The one rule
# for all of them:
# - built as a MODULE library beside the application's executable in the build tree, and installed
#   to <libdir>/askwell (the program looks there relative to its own folder, see platform/modules.h);
# - the generated header "<target>_module.h" tells <library>, the code that loads it, and the module
#   itself the module's file name, ASKWELL_<NAME>_FILE, and its build tag, ASKWELL_<NAME>_TAG, where
#   <NAME> is <target> without "askwell_", in capitals. The tag is a digest of the version and of the
#   headers that define what module and program hand each other, so a module left over from another
#   build is refused, never called with another layout. Only the files that include the header are
#   compiled again when it changes;
# - anything that links <library> has the module built too.
include(GNUInstallDirs)

set(ASKWELL_MODULE_BUILD_DIR "${PROJECT_BINARY_DIR}/src/app")
file(RELATIVE_PATH ASKWELL_MODULE_INSTALLED_DIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/askwell)

function(askwell_add_module target)
  cmake_parse_arguments(ARG "" "FOR" "SOURCES;LIBS;INTERFACE" ${ARGN})
  string(REGEX REPLACE "^askwell_" "" name ${target})
  string(TOUPPER ${name} name)

  set(digest_input "${PROJECT_VERSION}")
  foreach(header IN LISTS ARG_INTERFACE)
    file(READ ${header} text)
    string(APPEND digest_input "${text}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_INTERFACE})
  string(SHA256 digest "${digest_input}")
  string(SUBSTRING ${digest} 0 16 tag)

  set(generated "${PROJECT_BINARY_DIR}/modules")
  file(CONFIGURE OUTPUT "${generated}/${target}_module.h" CONTENT
"#pragma once
#define ASKWELL_${name}_FILE \"${CMAKE_SHARED_MODULE_PREFIX}${target}${CMAKE_SHARED_MODULE_SUFFIX}\"
#define ASKWELL_${name}_TAG \"${tag}\"
")

  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ASKWELL_MODULE_BUILD_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${generated})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} askwell_flags)
  target_include_directories(${ARG_FOR} PRIVATE ${generated})
  add_dependencies(${ARG_FOR} ${target})
  if(ASKWELL_GUI)
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/askwell)
  endif()
endfunction()
