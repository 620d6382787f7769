# The Debian packages, made by `cpack` in the build folder from the install
# rules (scripts/package makes them and checks them with lintian), one for
# each component: rowsmithcmd, the console program, which needs only the
# toolkit's base library, and rowsmith, the desktop program, which depends
# on it. The licence component is left out: the copyright file holds it.
# debian-files.cmake adds, in the packages only, what Debian asks of every
# package: compressed man pages, the copyright file and a changelog.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL console desktop)
set(CPACK_PACKAGE_NAME rowsmith)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME rowsmithcmd)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME rowsmith)
set(CPACK_COMPONENT_DESKTOP_DEPENDS console)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PACKAGE_VENDOR "${ROWSMITH_MAKER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Each package's synopsis is the first line of its own description; CPack
# would put this one before both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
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
set(about_formats
"Quoted fields, fields over several lines, all three line ends and text in
UTF-8, UTF-16, UTF-32 or a single-byte code page are read. Each row becomes
an object keyed by column name or an array; each field an integer, a
floating-point number or a text.")
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION
"converter of CSV files into JSON files, console program
${ROWSMITH_CONSOLE_NAME} converts one CSV file named on its command line into a
JSON file, correctly to the byte and fast on large files. Made for scripts
and servers, it needs no graphical toolkit.

${about_formats}")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
"converter of CSV files into JSON files, desktop program
${ROWSMITH_DESKTOP_NAME} converts a batch of CSV files chosen in its window into JSON
files, correctly to the byte and fast on large files. The console program
${ROWSMITH_CONSOLE_NAME}, for scripts, comes with it.

${about_formats}")

# Read by debian-files.cmake.
set(CPACK_ROWSMITH_RELEASE_DATE "${ROWSMITH_RELEASE_DATE}")
set(CPACK_ROWSMITH_UPSTREAM_NAME "${PROJECT_NAME}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian-files.cmake")
include(CPack)
