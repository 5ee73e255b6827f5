# The standard streams' system calls, seen with strace: one write per flush
# point and a single read for an input file that holds both answers.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME flush_point_syscalls
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/flush_point_syscalls.sh $<TARGET_FILE:interesse>)
  set_tests_properties(flush_point_syscalls PROPERTIES SKIP_RETURN_CODE 77)
endif()
