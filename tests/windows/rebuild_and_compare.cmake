# Builds the program again from scratch in another folder and compares the
# two images byte for byte: nothing of the time or place of a build may end
# up in the program.
# Usage: cmake -DSOURCE=... -DTOOLCHAIN=... -DBUILD=... -DEXE=... -P rebuild_and_compare.cmake
file(REMOVE_RECURSE "${BUILD}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BUILD}" --toolchain "${TOOLCHAIN}"
          -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DINTERESSE_WINDOWS_TESTS=OFF
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD}" --target interesse -j 2
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(name "${EXE}" NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${EXE}" "${BUILD}/${name}"
                RESULT_VARIABLE different)
file(SHA256 "${EXE}" first)
file(SHA256 "${BUILD}/${name}" second)
if(different)
  message(FATAL_ERROR "Two builds differ:\n  ${first}  ${EXE}\n  ${second}  ${BUILD}/${name}")
endif()
message(STATUS "Two builds, the same bytes: ${first}")
file(REMOVE_RECURSE "${BUILD}")
