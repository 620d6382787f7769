# The Windows installer (NSIS, 64-bit): `cmake --build <dir> --target
# installer` makes <dir>/Rowsmith-<version>-setup.exe with both programs,
# a Start-menu entry and an uninstaller. The script is written from
# rowsmith/windows/installer.nsi.in: the identity by configure_file, the
# programs' paths by file(GENERATE).
find_program(MAKENSIS makensis REQUIRED)
set(INSTALLER_FILE ${PROJECT_BINARY_DIR}/${ROWSMITH_DESKTOP_NAME}-${PROJECT_VERSION}-setup.exe)
set(RC_IMAGES ${PROJECT_SOURCE_DIR}/rowsmith/images)
configure_file(${PROJECT_SOURCE_DIR}/rowsmith/windows/installer.nsi.in installer.nsi.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/installer.nsi INPUT ${PROJECT_BINARY_DIR}/installer.nsi.in)
add_custom_command(OUTPUT ${INSTALLER_FILE}
                   COMMAND ${MAKENSIS} -V2 -NOCD ${PROJECT_BINARY_DIR}/installer.nsi
                   DEPENDS Rowsmith Rowsmithcmd ${PROJECT_BINARY_DIR}/installer.nsi
                           ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                   COMMENT "Making the installer ${INSTALLER_FILE}")
add_custom_target(installer DEPENDS ${INSTALLER_FILE})
