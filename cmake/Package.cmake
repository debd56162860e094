# The Debian package of `tools/package.sh`: what `cmake --install` installs, with the
# dependencies dpkg-shlibdeps finds for the libraries zelvo links. The fonts are needed besides:
# Qt finds them through fontconfig only.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo)
set(CPACK_PACKAGE_VENDOR "Zelvo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Host program of a CNC milling machine")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Reads a G-code program, turns its moves into motor steps, plans the speed of every segment, "
       "estimates the run time and sends the motion command stream to the machine's controller "
       "board over a serial line. Includes a simulated board and a demo machine.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zelvo developers")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
