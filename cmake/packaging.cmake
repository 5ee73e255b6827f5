# Installation and packages.
#
# `cmake --install` puts the program in bin/ and, on Linux and macOS, its
# manual pages in share/man/ (Italian under it/, since the program speaks
# Italian, and English). debian/ makes the Debian package from that tree
# with dpkg-buildpackage. On Windows there is nothing to install: the build
# makes a .zip.
# The version comes from project(VERSION): the pages, the Windows usage
# text, the downloads' names and the Linux LEGGIMI take it from there.
# debian/changelog names it too, for dpkg, and must agree (checked below).

include(GNUInstallDirs)

# Adds `target`, which makes the download `folder``suffix` (.zip or
# .tar.gz) in the build folder: the program as a user gets it, in one folder.
# `stripped` is where `program` goes once stripped of its symbols and
# debugging sections; the ENTRIES, in their order in the archive, are
# packaging/make_archive.py's, `stripped` among them.
function(interesse_download target folder suffix program stripped)
  set(archive ${PROJECT_BINARY_DIR}/${folder}${suffix})
  set(archive_maker ${PROJECT_SOURCE_DIR}/packaging/make_archive.py)
  set(sources ${ARGN})
  list(TRANSFORM sources REPLACE "^.*=" "")
  list(REMOVE_ITEM sources ${stripped})
  find_program(INTERESSE_PYTHON3 python3 REQUIRED)
  add_custom_command(
    OUTPUT ${archive}
    BYPRODUCTS ${stripped}
    # strip writes the time of day into a Windows program's header, unless
    # SOURCE_DATE_EPOCH names a time: 0, no time, as the linker left it. An
    # ELF program has no such field.
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_STRIP} --strip-all -o ${stripped} $<TARGET_FILE:${program}>
    COMMAND ${INTERESSE_PYTHON3} ${archive_maker} ${archive} ${folder}
            ${PROJECT_SOURCE_DIR}/debian/changelog ${ARGN}
    DEPENDS ${program} ${archive_maker} ${PROJECT_SOURCE_DIR}/debian/changelog ${sources}
    VERBATIM)
  add_custom_target(${target} DEPENDS ${archive})
endfunction()

# Installs `program` and its manual pages, and adds the target that makes
# the download: zip for 32-bit Windows, tarball for a static Linux program.
function(interesse_package program)
  set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

  # The top entry of debian/changelog is the version of the Debian package; a
  # release that changes one and not the other stops here.
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^interesse \\(([^)]+)\\)")
    message(FATAL_ERROR "debian/changelog does not start with 'interesse (VERSION)': "
                        "'${changelog_top}'")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "debian/changelog names version ${CMAKE_MATCH_1}, project() in "
                        "CMakeLists.txt ${PROJECT_VERSION}: a release changes both (a new top "
                        "entry in debian/changelog)")
  endif()

  # Directories 755 whatever the umask of the build (files get 644 and the
  # program 755 from install() itself).
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  if(NOT WIN32)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # Manual pages are installed compressed, as Debian wants them; man and
    # mandoc read them so. gzip -n leaves the time stamp out, so the same
    # sources always give the same bytes.
    find_program(INTERESSE_GZIP gzip REQUIRED)
    set(man_build_dir ${PROJECT_BINARY_DIR}/man)
    foreach(language_dir IN ITEMS "." "it")
      set(page ${man_build_dir}/${language_dir}/interesse.1)
      configure_file(${PROJECT_SOURCE_DIR}/man/${language_dir}/interesse.1.in ${page} @ONLY)
      execute_process(COMMAND ${INTERESSE_GZIP} -9 -n -k -f ${page} COMMAND_ERROR_IS_FATAL ANY)
      cmake_path(APPEND CMAKE_INSTALL_MANDIR ${language_dir} man1 OUTPUT_VARIABLE page_dir)
      cmake_path(NORMAL_PATH page_dir)
      install(FILES ${page}.gz DESTINATION ${page_dir})
    endforeach()

    # The Linux downloads, interesse-<version>-linux-<processor>.tar.gz
    # (target tarball), named for the processor as `uname -m` names it: the
    # program, stripped, its two manual pages and a short text in Italian
    # that names the processor, in one folder. Only a static program runs on
    # any distribution whatever its C library; the presets release-musl
    # (x86-64) and release-musl-arm64 build the ones that are shipped.
    set(download_processors x86_64 aarch64)
    set(download_descriptions "x86-64 a 64 bit" "ARM a 64 bit (aarch64, detti anche arm64)")
    list(FIND download_processors "${CMAKE_SYSTEM_PROCESSOR}" download)
    if(NOT INTERESSE_STATIC OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR download EQUAL -1)
      return()
    endif()
    list(GET download_descriptions ${download} leggimi_processor)
    configure_file(${packaging_dir}/linux/LEGGIMI.in ${PROJECT_BINARY_DIR}/packaging/LEGGIMI
                   @ONLY NEWLINE_STYLE UNIX)
    set(tarball_folder ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
    set(stripped ${PROJECT_BINARY_DIR}/packaging/interesse)
    interesse_download(tarball ${tarball_folder} .tar.gz ${program} ${stripped}
                       ${stripped} ${PROJECT_BINARY_DIR}/packaging/LEGGIMI
                       man/man1/interesse.1=${man_build_dir}/interesse.1
                       man/it/man1/interesse.1=${man_build_dir}/it/interesse.1)
    return()
  endif()

  # The Windows download, interesse-<version>-win32.zip (target zip): the
  # 32-bit program, stripped, and a short text in Italian on how to use it,
  # side by side in one folder; the text has Windows line ends so that
  # Notepad shows it as written. (CPack's .zip stores each file's owner and
  # its access and change times, so no two builds of it were the same.)
  #
  # 64-bit Windows runs the 32-bit program as it is, and the program needs
  # nothing that 64 bits would give (memory, wider integers), so one
  # download serves every Windows user. The 64-bit build is not shipped: it
  # is what the end-to-end tests run under Wine (tests/windows).
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
  endif()
  configure_file(${packaging_dir}/windows/LEGGIMI.txt.in
                 ${PROJECT_BINARY_DIR}/packaging/LEGGIMI.txt @ONLY NEWLINE_STYLE CRLF)
  set(stripped ${PROJECT_BINARY_DIR}/packaging/interesse.exe)
  interesse_download(zip ${PROJECT_NAME}-${PROJECT_VERSION}-win32 .zip ${program} ${stripped}
                     ${PROJECT_BINARY_DIR}/packaging/LEGGIMI.txt ${stripped})
endfunction()
