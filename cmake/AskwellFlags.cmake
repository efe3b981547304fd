# Common compile flags for every target of the project: link askwell_flags.
add_library(askwell_flags INTERFACE)
target_compile_options(askwell_flags INTERFACE
  -Wall -Wextra -Wpedantic -Werror)
target_compile_features(askwell_flags INTERFACE cxx_std_20)

if(ASKWELL_SANITIZE)
  target_compile_options(askwell_flags INTERFACE -fsanitize=${ASKWELL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(askwell_flags INTERFACE -fsanitize=${ASKWELL_SANITIZE})
endif()
