# Installation and packages.
#
# `cmake --install` puts the program in bin/ and, on Linux, its manual pages
# in share/man/ (Italian under it/, since the program speaks Italian, and
# English). debian/ makes the Debian package from that tree with
# dpkg-buildpackage. On Windows there is nothing to install: the build makes
# a .zip.
# The version comes from project(VERSION): the pages, the Windows usage text
# and the .zip's name take it from there. debian/changelog names it too, for
# dpkg, and must agree (checked below).

include(GNUInstallDirs)

# Installs `program` and its manual pages, and adds the target that makes
# the download: zip on Windows, tarball for a static Linux program.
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

    # The Linux download, interesse-<version>-linux-x86_64.tar.gz (target
    # tarball): the program, stripped, its two manual pages and a short text
    # in Italian, in one folder. Only a static program runs on any
    # distribution whatever its C library; the release-musl preset builds the
    # one that is shipped.
    if(NOT INTERESSE_STATIC OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"
       OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
      return()
    endif()
    configure_file(${packaging_dir}/linux/LEGGIMI.in ${PROJECT_BINARY_DIR}/packaging/LEGGIMI
                   @ONLY NEWLINE_STYLE UNIX)
    set(tarball_folder ${PROJECT_NAME}-${PROJECT_VERSION}-linux-x86_64)
    set(stripped ${PROJECT_BINARY_DIR}/packaging/interesse)
    find_program(INTERESSE_PYTHON3 python3 REQUIRED)
    set(archive_maker ${packaging_dir}/make_archive.py)
    set(tarball_files ${stripped} ${PROJECT_BINARY_DIR}/packaging/LEGGIMI
                      man/man1/interesse.1=${man_build_dir}/interesse.1
                      man/it/man1/interesse.1=${man_build_dir}/it/interesse.1)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/${tarball_folder}.tar.gz
      COMMAND ${CMAKE_STRIP} --strip-all -o ${stripped} $<TARGET_FILE:${program}>
      COMMAND ${INTERESSE_PYTHON3} ${archive_maker} ${PROJECT_BINARY_DIR}/${tarball_folder}.tar.gz
              ${tarball_folder} ${PROJECT_SOURCE_DIR}/debian/changelog ${tarball_files}
      DEPENDS ${program} ${archive_maker} ${PROJECT_SOURCE_DIR}/debian/changelog
              ${PROJECT_BINARY_DIR}/packaging/LEGGIMI ${man_build_dir}/interesse.1
              ${man_build_dir}/it/interesse.1
      VERBATIM)
    add_custom_target(tarball DEPENDS ${PROJECT_BINARY_DIR}/${tarball_folder}.tar.gz)
    return()
  endif()

  # The .zip holds the program and a short text in Italian on how to use it,
  # side by side in one folder; the text has Windows line ends so that Notepad
  # shows it as written. `cmake --build <build dir> --target zip` makes it in
  # the build folder. (CPack's .zip stores each file's owner and its access and
  # change times, so no two builds of it were the same.)
  configure_file(${packaging_dir}/windows/LEGGIMI.txt.in
                 ${PROJECT_BINARY_DIR}/packaging/LEGGIMI.txt @ONLY NEWLINE_STYLE CRLF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(zip_folder ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  else()
    set(zip_folder ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  endif()
  find_program(INTERESSE_PYTHON3 python3 REQUIRED)
  set(zip_maker ${packaging_dir}/make_archive.py)
  set(zip_files ${PROJECT_BINARY_DIR}/packaging/LEGGIMI.txt $<TARGET_FILE:${program}>)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/${zip_folder}.zip
    COMMAND ${INTERESSE_PYTHON3} ${zip_maker} ${PROJECT_BINARY_DIR}/${zip_folder}.zip ${zip_folder}
            ${PROJECT_SOURCE_DIR}/debian/changelog ${zip_files}
    DEPENDS ${program} ${zip_maker} ${PROJECT_SOURCE_DIR}/debian/changelog ${zip_files}
    VERBATIM)
  add_custom_target(zip DEPENDS ${PROJECT_BINARY_DIR}/${zip_folder}.zip)
endfunction()
