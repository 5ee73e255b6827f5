# MPFR, the independent reference for correct rounding, as one target for
# the tests, the sweeps and the fuzzer.
if(TARGET interesse_mpfr)
  return()
endif()
find_path(MPFR_INCLUDE_DIR mpfr.h REQUIRED)
find_library(MPFR_LIBRARY mpfr REQUIRED)
find_library(GMP_LIBRARY gmp REQUIRED)
add_library(interesse_mpfr INTERFACE)
target_include_directories(interesse_mpfr SYSTEM INTERFACE ${MPFR_INCLUDE_DIR})
target_link_libraries(interesse_mpfr INTERFACE ${MPFR_LIBRARY} ${GMP_LIBRARY})
