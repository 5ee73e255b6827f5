# Hardening: the protections that Linux distributions build every package
# with, for a program that reads untrusted bytes from standard input. Each is
# applied only where the target supports it, so that the cross builds and the
# Windows build keep working; each costs next to nothing at run time
# (docs/performance.md has the figures).
#
# - a stack protector on functions that hold arrays or take the address of a
#   local;
# - fortified C library calls (glibc only, and only when optimising: the
#   checks need the sizes that the optimiser works out);
# - control-flow protection: landing pads for indirect branches on x86, and
#   pointer authentication with branch targets on 64-bit ARM;
# - read-only relocations after start-up, bound at once (RELRO, BIND_NOW);
# - on Windows, an image that may be loaded anywhere, with data that does not
#   execute (and a 64-bit address space for ASLR on 64-bit Windows).
#
# Sanitizer builds stay as they are: the sanitizers check the stack and the
# library calls themselves, and fortify gets in their way.
#
# tests/hardening reads the built program and fails when one of these goes
# missing from it.

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

function(interesse_harden_targets)
  if(INTERESSE_SANITIZE)
    return()
  endif()
  if(WIN32)
    set(link_flags LINKER:--dynamicbase LINKER:--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      list(APPEND link_flags LINKER:--high-entropy-va)
    endif()
    foreach(target IN LISTS ARGN)
      target_link_options(${target} PRIVATE ${link_flags})
    endforeach()
    return()
  endif()

  # A compiler may accept a flag it has no use for on this target and only
  # warn (clang does so for -mbranch-protection on x86), so each check
  # treats warnings as errors, as the build does.
  set(CMAKE_REQUIRED_FLAGS -Werror)
  # Landing pads and branch protection are marked in an ELF program's notes,
  # and RELRO is an ELF segment; on Mach-O (macOS) they mean nothing, and
  # its linker takes the ELF flags without a word.
  set(candidate_flags -fstack-protector-strong)
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    list(APPEND candidate_flags -fcf-protection=full -mbranch-protection=standard)
  endif()
  set(compile_flags)
  foreach(flag IN LISTS candidate_flags)
    string(MAKE_C_IDENTIFIER "interesse_has${flag}" result)
    check_cxx_compiler_flag(${flag} ${result})
    if(${result})
      list(APPEND compile_flags ${flag})
    endif()
  endforeach()
  # A fortify level given by the builder (a distribution's build flags) is
  # theirs to choose; a second definition would be a warning, and an error.
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    list(APPEND compile_flags $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  endif()

  set(link_flags)
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    check_linker_flag(CXX LINKER:-z,relro,-z,now interesse_has_relro_now)
    if(interesse_has_relro_now)
      set(link_flags LINKER:-z,relro,-z,now)
    endif()
  endif()

  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${compile_flags})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE ${link_flags})
    endif()
  endforeach()
endfunction()
