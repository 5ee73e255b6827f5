# Installation and packages.
#
# `cmake --install` puts the program in bin/ and, on Linux, its manual pages
# in share/man/ (Italian under it/, since the program speaks Italian, and
# English) with the Debian copyright and changelog under share/doc/.
# CPack turns that tree into a .deb on Linux and into a .zip on Windows.
# The version comes from project(VERSION) alone: the pages, the changelog,
# the Windows usage text and the package names all take it from there.

include(GNUInstallDirs)

set(INTERESSE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "interesse")
set(CPACK_PACKAGE_CONTACT "interesse maintainers <maintainers@interesse.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "final capital after one period of interest, in Italian")
set(CPACK_STRIP_FILES ON)

# Directories 755 whatever the umask of the build (files get 644 and the
# program 755 from install() itself).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The .zip holds the program and a short text in Italian on how to use it,
  # side by side in one folder; the text has Windows line ends so that
  # Notepad shows it as written.
  install(TARGETS interesse RUNTIME DESTINATION .)
  configure_file(${INTERESSE_PACKAGING_DIR}/windows/LEGGIMI.txt.in
                 ${PROJECT_BINARY_DIR}/packaging/LEGGIMI.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/LEGGIMI.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  # mingw-w64's strip would write the current time into the program's
  # header: the .zip holds the program as it was linked (cmake/windows.cmake).
  set(CPACK_STRIP_FILES OFF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  endif()
else()
  install(TARGETS interesse RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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

  # Debian wants a copyright file and a changelog beside every package.
  # The changelog is made from the version, so that it always names the
  # version being packaged; string(TIMESTAMP) honours SOURCE_DATE_EPOCH.
  string(TIMESTAMP INTERESSE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
  configure_file(${INTERESSE_PACKAGING_DIR}/debian/changelog.in ${changelog} @ONLY)
  execute_process(COMMAND ${INTERESSE_GZIP} -9 -n -k -f ${changelog} COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${INTERESSE_PACKAGING_DIR}/debian/copyright ${changelog}.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # What lintian reports of the package and why it is as it should be.
  install(FILES ${INTERESSE_PACKAGING_DIR}/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME interesse)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "interesse asks for an initial capital and an interest rate in percent and
shows the final capital once the interest is added, for one period with no
compounding. Its dialogue and its manual page are in Italian; an English
manual page is included. It reads its two answers from standard input and
waits for one key press on the terminal at the end.")
  # The dependencies are the shared libraries the binary really loads, as
  # dpkg-shlibdeps finds them; nothing is listed by hand.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
