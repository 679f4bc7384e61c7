# What `cmake --install` puts where, and the Debian package CPack makes of it.
# Paths are relative to the install prefix: /usr/local for a plain install,
# /usr inside the .deb.
include(GNUInstallDirs)

# Only the programs this configuration builds: kodrik-vboard does not exist
# where the virtual board is left out (Windows). OPTIONAL lets a tree that
# built only `kodrik` still install.
foreach(program kodrik kodrik-vboard)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
  endif()
endforeach()

# udev reads rules from lib/udev/rules.d under /usr and /usr/local alike; this
# is not CMAKE_INSTALL_LIBDIR, which on Debian names the multiarch folder.
set(KODRIK_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule goes, relative to the install prefix")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  install(FILES packaging/udev/60-kodrik.rules DESTINATION ${KODRIK_UDEV_RULES_DIR})
endif()

install(FILES packaging/man/kodrik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack (or the `package` target) builds kodrik_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kodrik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kodrik developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XC9572XL CPLD writer for EZ-USB AN21xx boards")
set(CPACK_PACKAGE_DESCRIPTION
    "kodrik writes a JEDEC fuse map into a Xilinx XC9572XL CPLD through a USB board\
 built around an EZ-USB AN21xx controller. kodrik-vboard works with the virtual\
 board that stands in for the hardware.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Folders 0755 whatever the umask of the person building the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kodrik developers")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# dpkg-shlibdeps (dpkg-dev) turns the libraries the programs link, libusb
# among them, into the Depends line.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
