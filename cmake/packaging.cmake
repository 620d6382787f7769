# The Debian package, made by `cpack` in the build folder from the install
# rules (scripts/package makes it and checks it with lintian).
# debian-files.cmake adds, in the package only, what Debian asks of every
# package: compressed man pages, the copyright file and a changelog.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rowsmith)
set(CPACK_PACKAGE_VENDOR "${ROWSMITH_MAKER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of CSV files into JSON files")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

string(REGEX REPLACE "^www\\." "" maker_domain "${ROWSMITH_MAKER_WEB_HOST}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ROWSMITH_MAKER} <packages@${maker_domain}>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"${ROWSMITH_DESKTOP_NAME} converts CSV files into JSON files, correctly to the byte
and fast on large files. The desktop program ${ROWSMITH_DESKTOP_NAME} converts a
batch of files chosen in its window; the console program ${ROWSMITH_CONSOLE_NAME}
converts one file named on its command line, for scripts.

Quoted fields, fields over several lines, all three line ends and text in
UTF-8, UTF-16, UTF-32 or a single-byte code page are read. Each row becomes
an object keyed by column name or an array; each field an integer, a
floating-point number or a text.")

# Read by debian-files.cmake.
set(CPACK_ROWSMITH_RELEASE_DATE "${ROWSMITH_RELEASE_DATE}")
set(CPACK_ROWSMITH_UPSTREAM_NAME "${PROJECT_NAME}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian-files.cmake")
include(CPack)
