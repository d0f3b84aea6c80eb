# Where things are installed, and how installed programs find each other's files: every path is
# relative to the program or library itself, so a tree installed under any prefix (or staged in a
# scratch folder) works as it is, and nothing installed points into the build tree.
# On Debian the libraries go to the multiarch folder under any prefix (/usr/local/lib/<triplet> is
# on the loader's path too), so that a staged tree and the packages have the same layout.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)

set(TERMINAL_CARDS_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tarn-readersim/cards)
set(TERMINAL_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TerminalStack)
set(TERMINAL_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

file(RELATIVE_PATH TERMINAL_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH TERMINAL_BIN_TO_CARDS ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TERMINAL_CARDS_INSTALL_DIR})
file(RELATIVE_PATH TERMINAL_PKGCONFIG_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${TERMINAL_PKGCONFIG_INSTALL_DIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TERMINAL_PKGCONFIG_TO_PREFIX "${TERMINAL_PKGCONFIG_TO_PREFIX}")
