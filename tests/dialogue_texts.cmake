# The dialogue's texts, read from tests/dialogue_texts.txt, for C and C++:
# the tests take them through tests/dialogue_texts.hpp, the benchmark's
# baselines (bench/, a project of its own that includes this file too) as
# they are.

# Adds `target`, an interface library whose users include
# "dialogue_text_literals.h": one macro per text, INTERESSE_DIALOGUE_<NAME>,
# a string literal. A change to the texts makes CMake write the header again
# at the next build; a line that is neither a comment nor NAME="TEXT" stops
# the configuration.
function(interesse_add_dialogue_texts target)
  set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/dialogue_texts.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} content)
  # So that the last line ends too, whether the file's does or not.
  string(APPEND content "\n")
  set(macros "/* Made by CMake from tests/dialogue_texts.txt: change the texts there. */\n")
  string(APPEND macros "#pragma once\n")
  set(number 0)
  # Line by line without a CMake list, in which a ';' in a text would split it.
  while(NOT content STREQUAL "")
    math(EXPR number "${number} + 1")
    string(FIND "${content}" "\n" line_end)
    string(SUBSTRING "${content}" 0 ${line_end} line)
    math(EXPR next "${line_end} + 1")
    string(SUBSTRING "${content}" ${next} -1 content)
    if(line MATCHES "^([a-z_]+)=\"([^\"\\\\$`]*)\"$")
      string(TOUPPER ${CMAKE_MATCH_1} name)
      string(APPEND macros "#define INTERESSE_DIALOGUE_${name} \"${CMAKE_MATCH_2}\"\n")
    elseif(NOT line MATCHES "^(#.*)?$")
      message(FATAL_ERROR "${source}:${number}: neither a comment nor NAME=\"TEXT\" with a text "
                          "free of \" \\ $ `: ${line}")
    endif()
  endwhile()

  set(header_dir ${CMAKE_CURRENT_BINARY_DIR}/dialogue_texts)
  # Written only when the texts changed, so nothing is rebuilt otherwise.
  file(CONFIGURE OUTPUT ${header_dir}/dialogue_text_literals.h CONTENT "@macros@" @ONLY)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${header_dir})
endfunction()
