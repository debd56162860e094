# What `cmake --install` puts where: the program, its manual page, a desktop entry and icon,
# and the demo machine with its programs under share/zelvo, which `zelvo --simulate` copies to
# the user's data folder on first use outside a machine folder (share is never written).
install(TARGETS zelvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/app/zelvo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/app/desktop/zelvo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/app/desktop/zelvo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME zelvo.png)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/machine ${PROJECT_SOURCE_DIR}/examples/programs
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zelvo)
