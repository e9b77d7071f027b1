# Installation: the install prefix becomes a program directory — the programs, skin/ and the
# files of a fresh installation — that lvsetup then completes (sys.ini values, db/, machine key).
# Test and benchmark programs are built into build/tests and build/bench and never installed.
# The desktop entry, its icon and the starter /usr/bin/lorvane are the component "desktop",
# left out of a plain `cmake --install` (they go to /usr) and packed into the Debian package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/lorvane CACHE PATH "The program directory that cmake --install lays out" FORCE)
endif()

# The package keeps its programs where Debian wants a package's private programs; /opt stays for
# a program directory that a local administrator installs by hand.
set(LV_PACKAGE_PROGRAM_DIR /usr/lib/lorvane)

install(FILES dist/sys.ini dist/alltable.txt dist/support.png DESTINATION . COMPONENT program)
install(FILES dist/import/xs.csv DESTINATION import COMPONENT program)
install(DIRECTORY dist/skin/ DESTINATION skin COMPONENT program)

if(LV_GUI)
  configure_file(dist/desktop/lorvane-start.in ${CMAKE_BINARY_DIR}/desktop/lorvane @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/desktop/lorvane DESTINATION /usr/bin COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES dist/desktop/lorvane.desktop DESTINATION /usr/share/applications COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES dist/desktop/lorvane.svg DESTINATION /usr/share/icons/hicolor/scalable/apps COMPONENT desktop EXCLUDE_FROM_ALL)

  # The package's own documents: copyright, changelog and the manual pages, compressed as Debian
  # wants them (gzip -9n: no name, no time stamp).
  set(LV_PACKAGE_MAINTAINER "lorvane maintainers <lorvane@example.org>" CACHE STRING
      "Maintainer of the Debian package, as Name <address>")
  set(docs ${CMAKE_BINARY_DIR}/package-docs)
  set(LV_VERSION ${PROJECT_VERSION})
  set(compressed "")
  foreach(f debian/changelog man/lorvane.1 man/lvsetup.1)
    get_filename_component(name ${f} NAME)
    configure_file(dist/${f} ${docs}/${name} @ONLY)
    add_custom_command(OUTPUT ${docs}/${name}.gz COMMAND gzip -9nkf ${docs}/${name}
      DEPENDS ${docs}/${name} VERBATIM)
    list(APPEND compressed ${docs}/${name}.gz)
  endforeach()
  add_custom_target(package_docs ALL DEPENDS ${compressed})
  install(FILES dist/debian/copyright ${docs}/changelog.gz DESTINATION /usr/share/doc/lorvane COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES ${docs}/lorvane.1.gz ${docs}/lvsetup.1.gz DESTINATION /usr/share/man/man1 COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES dist/debian/lintian-overrides DESTINATION /usr/share/lintian/overrides RENAME lorvane
          COMPONENT desktop EXCLUDE_FROM_ALL)
endif()

# Every program target the project defines, wherever it is defined: run once all of them exist.
function(lv_install_programs)
  foreach(program lorvane seekpane lvmath dupscan lvsetup)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT program)
    endif()
  endforeach()
  # The compare engine's word lists and repair script live beside it.
  if(TARGET dupscan)
    install(FILES dist/dupscan/lexicon.txt dist/dupscan/skipwords.txt DESTINATION . COMPONENT program)
    install(PROGRAMS dist/dupscan/dbfix.sh DESTINATION . COMPONENT program)
  endif()
  # What the package holds, built on its own: cpack packs an existing build and builds nothing
  # itself (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY), so the test suites are not built for a package.
  add_custom_target(packaged_programs)
  foreach(program lorvane seekpane lvmath dupscan lvsetup package_docs)
    if(TARGET ${program})
      add_dependencies(packaged_programs ${program})
    endif()
  endforeach()

  # cpack -G DEB: one package for the program directory under /usr/lib/lorvane and the desktop entry.
  set(CPACK_PACKAGE_NAME lorvane)
  set(CPACK_PACKAGE_VENDOR "墨川")
  set(CPACK_PACKAGE_CONTACT "${LV_PACKAGE_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "question bank and examination suite for schools")
  # The synopsis is the summary above; this is the extended description under it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "墨川智能题库系统 keeps a school's questions under a catalog tree with approval
levels, draws papers from rules and writes them as Word-readable documents,
sets tests and practice, grades answers and reports scores. Administrators
manage accounts, roles and data rights. One workstation works on a local
SQLite bank; several share one bank on a PostgreSQL server.
.
The programs live in ${LV_PACKAGE_PROGRAM_DIR}; each user's program directory is
~/lorvane, laid out on the first start.")
  # The programs are stripped; their debug information stays in the build folder.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX ${LV_PACKAGE_PROGRAM_DIR})
  set(CPACK_COMPONENTS_ALL program)
  if(LV_GUI)
    list(APPEND CPACK_COMPONENTS_ALL desktop)
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION education)
  # Libraries the programs link are found by dpkg-shlibdeps where it is installed; the plug-ins
  # Qt loads at run time (database drivers, platform, translations) and the font are named here.
  find_program(LV_SHLIBDEPS dpkg-shlibdeps)
  if(LV_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(deps "")
  else()
    set(deps "libqt6core6 (>= 6.4), libqt6sql6 (>= 6.4), libsodium23, libxlsxwriter4, libminizip1, ")
    if(LV_GUI)
      string(APPEND deps "libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6dbus6 (>= 6.4), ")
    endif()
    if(TARGET seekpane)
      string(APPEND deps "libqt6webenginewidgets6 (>= 6.4), ")
    endif()
  endif()
  # Metafile pictures, formulas and Word documents are drawn and converted by these programs.
  string(APPEND deps "libqt6sql6-sqlite, libqt6sql6-psql, libqt6svg6, libwmf-bin, emf2svg, gsfonts, pandoc, libjs-mathjax, fonts-mathjax, libqt6webenginecore6")
  if(LV_GUI)
    string(APPEND deps ", qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-zenhei")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${deps}")
  include(CPack)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL lv_install_programs)
