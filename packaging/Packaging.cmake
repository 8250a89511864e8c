# Installation and the Debian package: where each file goes, the files made
# for it at build time, and the tests that keep them in step with the programs.
# Included from the top-level CMakeLists.txt after the programs are defined.
include(GNUInstallDirs)

# The desktop entry's name (and the window's app id on Wayland) and the
# application name, which X11 window managers see as the WM_CLASS class: the
# program and the entry take both from here, so that a desktop can tie the
# window to its entry.
set(VORENTIX_DESKTOP_ID vorentix)
set(VORENTIX_WM_CLASS VORENTIX)

set(vorentix_pkg_src ${CMAKE_CURRENT_LIST_DIR})
set(vorentix_pkg_out ${CMAKE_BINARY_DIR}/packaging)
# Directories made by the install get the usual modes whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Manual pages go out gzipped, without a name or time stamp in the header, so
# that the same sources give the same bytes.
function(vorentix_man_page page)
  configure_file(${vorentix_pkg_src}/${page}.in ${vorentix_pkg_out}/${page} @ONLY)
  add_custom_command(OUTPUT ${vorentix_pkg_out}/${page}.gz
    COMMAND gzip -9nkf ${page}
    WORKING_DIRECTORY ${vorentix_pkg_out}
    DEPENDS ${vorentix_pkg_out}/${page}
    VERBATIM)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${vorentix_pkg_out}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  set(vorentix_pkg_generated ${vorentix_pkg_generated} ${vorentix_pkg_out}/${page}.gz PARENT_SCOPE)
endfunction()

set(vorentix_pkg_generated "")

if(TARGET vorentix-cli)
  install(TARGETS vorentix-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  vorentix_man_page(vorentix-cli.1)
  vorentix_man_page(vorentix-def.5)

  # The completion offers what --help lists, read from the program just built.
  set(completion ${vorentix_pkg_out}/completions/vorentix-cli)
  add_custom_command(OUTPUT ${completion}
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:vorentix-cli> -DTEMPLATE=${vorentix_pkg_src}/vorentix-cli.bash.in
            -DOUTPUT=${completion} -P ${vorentix_pkg_src}/GenerateCompletion.cmake
    DEPENDS vorentix-cli ${vorentix_pkg_src}/vorentix-cli.bash.in ${vorentix_pkg_src}/GenerateCompletion.cmake
            ${vorentix_pkg_src}/HelpOptions.cmake
    VERBATIM)
  list(APPEND vorentix_pkg_generated ${completion})
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

if(TARGET vorentix)
  install(TARGETS vorentix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  target_compile_definitions(vorentix PRIVATE
    VORENTIX_DESKTOP_ID="${VORENTIX_DESKTOP_ID}" VORENTIX_WM_CLASS="${VORENTIX_WM_CLASS}")
  vorentix_man_page(vorentix.1)
  configure_file(${vorentix_pkg_src}/vorentix.desktop.in ${vorentix_pkg_out}/${VORENTIX_DESKTOP_ID}.desktop @ONLY)
  install(FILES ${vorentix_pkg_out}/${VORENTIX_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # shared-mime-info's trigger on this folder rebuilds the database when the package comes and goes.
  install(FILES ${vorentix_pkg_src}/vorentix.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME vorentix.xml)
  # The dialog's own icon in its two sizes; larger sizes and the scalable one
  # are made from the 32x32 drawing by packaging/icons/render.sh.
  foreach(size 16 32)
    install(FILES ${PROJECT_SOURCE_DIR}/ui/res/vorentix-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vorentix.png)
  endforeach()
  foreach(size 64 128 256)
    install(FILES ${vorentix_pkg_src}/icons/vorentix-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vorentix.png)
  endforeach()
  install(FILES ${vorentix_pkg_src}/icons/vorentix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

add_custom_command(OUTPUT ${vorentix_pkg_out}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${vorentix_pkg_src}/changelog ${vorentix_pkg_out}/changelog
  COMMAND gzip -9nf changelog
  WORKING_DIRECTORY ${vorentix_pkg_out}
  DEPENDS ${vorentix_pkg_src}/changelog
  VERBATIM)
list(APPEND vorentix_pkg_generated ${vorentix_pkg_out}/changelog.gz)
add_custom_target(vorentix_packaging_files ALL DEPENDS ${vorentix_pkg_generated})

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${vorentix_pkg_src}/copyright ${vorentix_pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(VORENTIX_BUILD_TESTS)
  if(TARGET vorentix-cli)
    add_test(NAME Packaging.ManPageOptions
      COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:vorentix-cli> -DPAGE=${vorentix_pkg_src}/vorentix-cli.1.in
              -P ${vorentix_pkg_src}/CheckManOptions.cmake)
    add_test(NAME Packaging.Completion
      COMMAND bash ${vorentix_pkg_src}/test-completion.sh $<TARGET_FILE:vorentix-cli> ${completion})
    set_tests_properties(Packaging.Completion PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  if(TARGET vorentix)
    add_test(NAME Packaging.DesktopEntry
      COMMAND sh -c "command -v desktop-file-validate >/dev/null || exit 77; desktop-file-validate \"$0\"" 
              ${vorentix_pkg_out}/${VORENTIX_DESKTOP_ID}.desktop)
    set_tests_properties(Packaging.DesktopEntry PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  add_test(NAME Packaging.ChangelogVersion
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${vorentix_pkg_src}/changelog -DVERSION=${PROJECT_VERSION}
            -P ${vorentix_pkg_src}/CheckChangelog.cmake)
endif()

# The Debian package needs both programs: a build without the dialog makes none.
if(TARGET vorentix-cli AND TARGET vorentix)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME vorentix)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "VORENTIX")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIPS32 / R3000 disassembler for raw memory images")
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "VORENTIX disassembles raw memory images of an R3000-class CPU with a geometry\n"
    "coprocessor (coprocessor 2) into assembly listings. Its first pass collects\n"
    "every branch, jump and table target into a label table; the second writes the\n"
    "listing with labels, the addresses that refer to them and names from region\n"
    "definition and symbol files.\n"
    "\n"
    "The package holds the dialog (vorentix) and the batch front end (vorentix-cli).")
  set(VORENTIX_PACKAGE_MAINTAINER "VORENTIX maintainers <vorentix@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORENTIX_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies come from the libraries the binaries link, as dpkg-shlibdeps reads them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The programs and their files only: the library's archives, headers and
  # CMake package (component Development, packaging/Library.cmake) are for
  # building other programs from source, not for this package's users.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
  include(CPack)
else()
  message(STATUS "No Debian package: it needs both vorentix-cli and the dialog")
endif()
