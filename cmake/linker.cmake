# The linker of a clang build. Link-time optimisation under clang leaves LLVM
# bitcode in the program's static library. lld reads bitcode at every link;
# GNU ld reads it only at a link that asks for link-time optimisation itself,
# which the tests' links do not. So a clang build links with lld where it is
# installed; without it, cmake/release_linking.cmake leaves link-time
# optimisation off for clang. A zig build links with zig's own linker, which
# reads bitcode itself on the targets where zig has link-time optimisation.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT INTERESSE_ZIG)
  include(CheckLinkerFlag)
  block()
    # As every flag check here: a warning is a failure.
    set(CMAKE_REQUIRED_FLAGS -Werror)
    check_linker_flag(CXX -fuse-ld=lld INTERESSE_CLANG_HAS_LLD)
  endblock()
  if(INTERESSE_CLANG_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
