# What the test programs and the fuzzer share: the headers in tests/ (the
# console fakes, the case names, amounts as bit patterns, the dialogue's
# texts) and in tests/verification/ (the checks against MPFR).
include(${CMAKE_CURRENT_LIST_DIR}/dialogue_texts.cmake)

# Adds interesse_dialogue_texts, the header behind dialogue_texts.hpp, and
# interesse_test_support, which gives its users both folders and it.
function(interesse_add_test_support)
  interesse_add_dialogue_texts(interesse_dialogue_texts)
  add_library(interesse_test_support INTERFACE)
  target_include_directories(interesse_test_support INTERFACE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}
                                                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/verification)
  target_link_libraries(interesse_test_support INTERFACE interesse_dialogue_texts)
  target_compile_features(interesse_test_support INTERFACE cxx_std_20)
endfunction()
