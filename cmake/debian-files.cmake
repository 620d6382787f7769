# Run by CPack on the staged package trees, one for each component, before
# the packages are made. Debian asks of every package a copyright file and a
# changelog beside the documents, and compressed man pages; `cmake --install`
# makes none of these.

# Compressed the Debian way: best compression, no name or time stamp inside.
function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(READ "${CPACK_RESOURCE_FILE_LICENSE}" licence)
execute_process(COMMAND date -u -R -d "${CPACK_ROWSMITH_RELEASE_DATE}"
                OUTPUT_VARIABLE release_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(usr "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  set(docs "${usr}/share/doc/${package}")

  file(WRITE "${docs}/copyright"
       "${CPACK_ROWSMITH_UPSTREAM_NAME}, packaged by its maker, ${CPACK_PACKAGE_VENDOR}.\n"
       "Source: ${CPACK_DEBIAN_PACKAGE_HOMEPAGE}\n\n${licence}")
  file(WRITE "${docs}/changelog"
       "${package} (${CPACK_PACKAGE_VERSION}) stable; urgency=medium\n\n"
       "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
       " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${release_date}\n")
  compress("${docs}/changelog")

  file(GLOB man_pages "${usr}/share/man/man*/*")
  foreach(page IN LISTS man_pages)
    compress("${page}")
  endforeach()
endforeach()
