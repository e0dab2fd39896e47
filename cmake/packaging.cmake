# What `cmake --install` puts where, and the packages CPack makes of it.
#
# Linux (the .deb and the .tar.gz): the programs in bin/, rk.com among them
# because korvane looks for it in its own folder; the block sets in
# share/korvane/sets/, the shipped set also in share/korvane/ to copy into a
# working folder; the READMEs and LICENSE in share/doc/korvane/, the manual
# pages in share/man/man1/. korvane-fix finds the sets as
# ../share/korvane/sets from bin/. The .deb also gets its copyright file and
# changelog, its manual pages compressed (cmake/deb_files.cmake).
#
# Windows (one zip per architecture): one flat folder that is a working
# folder as it is unpacked: the programs, the shipped block files beside
# korvane.exe, sets/ beside korvane-fix.exe, README.txt, CHANGELOG.txt and
# LICENSE.txt with CR LF.
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
include(GNUInstallDirs)

set(korvane_programs korvane rk readd)
if(TARGET korvane-fix)
  list(APPEND korvane_programs korvane-fix)
endif()

if(WIN32)
  set(korvane_program_dir .)
  set(korvane_block_dir .)
  set(korvane_doc_dir doc)
else()
  set(korvane_program_dir ${CMAKE_INSTALL_BINDIR})
  set(korvane_block_dir ${CMAKE_INSTALL_DATADIR}/korvane)
  set(korvane_doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS ${korvane_programs} RUNTIME DESTINATION ${korvane_program_dir})

set(korvane_shipped_blocks)
foreach(n RANGE 1 6)
  list(APPEND korvane_shipped_blocks ${PROJECT_SOURCE_DIR}/data/block${n}.bin)
endforeach()
install(FILES ${korvane_shipped_blocks} DESTINATION ${korvane_block_dir})

# The sets data/sets/sets.tsv lists.
include(${CMAKE_CURRENT_LIST_DIR}/block_sets.cmake)
korvane_block_sets()
foreach(set_name IN LISTS korvane_set_names)
  set(set_blocks)
  foreach(n RANGE 1 6)
    list(APPEND set_blocks ${PROJECT_SOURCE_DIR}/data/sets/${set_name}/block${n}.bin)
  endforeach()
  install(FILES ${set_blocks} DESTINATION ${korvane_block_dir}/sets/${set_name})
endforeach()

# The READMEs keep their folders, so the links between them still hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${korvane_doc_dir})
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${korvane_doc_dir})
  file(GLOB korvane_manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
  install(FILES ${korvane_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/data/README.md DESTINATION ${korvane_doc_dir}/data)
install(FILES ${PROJECT_SOURCE_DIR}/data/sets/README.md DESTINATION ${korvane_doc_dir}/data/sets)

if(WIN32)
  # Which Windows the programs run on. Their PE headers ask for Windows 4.0
  # (i686) or 5.2 (x86-64, the first x64 Windows) as the oldest (objdump -p,
  # MajorSubsystemVersion), and they import from KERNEL32 and msvcrt only.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KORVANE_README_TITLE "korvane ${PROJECT_VERSION} for Windows, 64-bit programs")
    set(KORVANE_README_WINDOWS "These are 64-bit programs: they run on 64-bit Windows only, from\nWindows XP x64 Edition to Windows 11; for 32-bit Windows take the win32\nzip. They need no installation and no DLL.")
  else()
    set(KORVANE_README_TITLE "korvane ${PROJECT_VERSION} for Windows, 32-bit programs")
    set(KORVANE_README_WINDOWS "These are 32-bit programs: they run on Windows XP to Windows 11, 32-bit\nor 64-bit. They need no installation and no DLL.")
  endif()
  string(LENGTH "${KORVANE_README_TITLE}" title_length)
  string(REPEAT "=" ${title_length} KORVANE_README_RULE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in
                 ${PROJECT_BINARY_DIR}/packaging/README.lf @ONLY)
  # Notepad of Windows XP shows a file with bare LF ends as one line: the
  # README, the changelog and the license as they stand, only their line
  # ends changed.
  foreach(text ${PROJECT_BINARY_DIR}/packaging/README.lf ${PROJECT_SOURCE_DIR}/CHANGELOG.md
               ${PROJECT_SOURCE_DIR}/LICENSE)
    file(READ ${text} korvane_text)
    string(REPLACE "\n" "\r\n" korvane_text "${korvane_text}")
    get_filename_component(stem ${text} NAME_WE)
    file(WRITE ${PROJECT_BINARY_DIR}/packaging/${stem}.txt "${korvane_text}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt ${PROJECT_BINARY_DIR}/packaging/CHANGELOG.txt
                ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt
          DESTINATION .)
endif()

# The banner's credit is the package's maintainer.
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "the korvane developers")
set(CPACK_PACKAGE_CONTACT "the korvane developers <korvane@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "repairs the 32GB and 64GB large-disk bugs of old Award system BIOSes")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME Linux)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # korvane_VERSION_ARCH.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_files.cmake)
  set(CPACK_KORVANE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "korvane finds and patches the \"32GB bug\" (a hang after the memory\ntest), \"64GB bug #1\" (a hang at the summary screen) and \"64GB bug #2\"\n(a hang in manual setup) in the system BIOS module of an Award BIOS\nimage. rk.com extracts the module, readd puts it back into the image.")
  find_program(KORVANE_DPKG dpkg)
  if(NOT KORVANE_DPKG)
    # CPack would call it i386 without dpkg to ask.
    set(debian_arches x86_64 amd64 aarch64 arm64 i686 i386)
    list(FIND debian_arches ${CMAKE_SYSTEM_PROCESSOR} at)
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET debian_arches ${at} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    endif()
  endif()
  find_program(KORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KORVANE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    # The libraries a g++ build links; dpkg-dev would find the same.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()
include(CPack)
