# Run by CPack on the staged package tree, before the package is made.
# Debian asks of every package a copyright file and a changelog beside the
# documents, and compressed man pages; `cmake --install` makes none of these.

set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docs "${usr}/share/doc/${CPACK_PACKAGE_NAME}")

# Compressed the Debian way: best compression, no name or time stamp inside.
function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(READ "${CPACK_RESOURCE_FILE_LICENSE}" licence)
file(WRITE "${docs}/copyright"
     "${CPACK_ROWSMITH_UPSTREAM_NAME}, packaged by its maker, ${CPACK_PACKAGE_VENDOR}.\n"
     "Source: ${CPACK_DEBIAN_PACKAGE_HOMEPAGE}\n\n${licence}")

execute_process(COMMAND date -u -R -d "${CPACK_ROWSMITH_RELEASE_DATE}"
                OUTPUT_VARIABLE release_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${docs}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) stable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${release_date}\n")
compress("${docs}/changelog")

file(GLOB man_pages "${usr}/share/man/man*/*")
foreach(page IN LISTS man_pages)
  compress("${page}")
endforeach()
