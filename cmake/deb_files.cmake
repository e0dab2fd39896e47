# Run by cpack before it packs each package (CPACK_PRE_BUILD_SCRIPTS), on
# the files installed for it. The Debian package also gets what Debian
# policy asks of one: its copyright file, a changelog, and its manual pages
# compressed with gzip -9n. The other packages are left as installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

function(gzip_n file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${failed}")
  endif()
endfunction()

file(GLOB pages "${root}/share/man/man1/*.1")
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${root}/share/man/man1")
endif()
foreach(page ${pages})
  gzip_n("${page}")
endforeach()

configure_file("${CPACK_KORVANE_SOURCE_DIR}/packaging/debian/copyright" "${doc}/copyright"
               COPYONLY FILE_PERMISSIONS ${readable})

# A native package's changelog is changelog.gz, in Debian's format.
string(TIMESTAMP CPACK_KORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${CPACK_KORVANE_SOURCE_DIR}/packaging/debian/changelog.in" "${doc}/changelog"
               @ONLY FILE_PERMISSIONS ${readable})
gzip_n("${doc}/changelog")
