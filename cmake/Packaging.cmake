# Debian packages made by CPack (`cpack -G DEB` in the build folder), one per install component.
# A part that brings its own package declares it with terminal_package() from its folder's
# CMakeLists.txt and installs its files with COMPONENT <component>; the packages are written when
# the top-level CMakeLists.txt calls terminal_finish_packages().
set(TERMINAL_PACKAGE_MAINTAINER "Terminal Stack Developers <terminal-stack@example.org>"
  CACHE STRING "Maintainer field of the Debian packages")
set(TERMINAL_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")
# The date of the packages' changelog entry (fixed, so that two builds give the same packages).
set(TERMINAL_PACKAGE_DATE "Mon, 02 Sep 2024 12:00:00 +0000")

set(TERMINAL_PACKAGE_FILES ${PROJECT_BINARY_DIR}/packaging)
set_property(GLOBAL PROPERTY TERMINAL_PACKAGES "")

# Remembers CPACK_<name> for terminal_finish_packages() (nothing for an empty value).
function(_terminal_package_set name)
  if(ARGN)
    set_property(GLOBAL APPEND PROPERTY TERMINAL_PACKAGE_SETTINGS CPACK_${name})
    set_property(GLOBAL PROPERTY TERMINAL_PACKAGE_CPACK_${name} ${ARGN})
  endif()
endfunction()

# terminal_package(component PACKAGE name SECTION section SUMMARY line DESCRIPTION text
#                  [DEPENDS components...] [EXTRA_DEPENDS debian-dependencies...] [ARCH_ALL]
#                  [SHLIB] [CONTROL_EXTRA maintainer-scripts...])
# SHLIB: a shared-library package (the loader's cache is refreshed by the ldconfig trigger).
function(terminal_package component)
  cmake_parse_arguments(arg "ARCH_ALL;SHLIB" "PACKAGE;SECTION;SUMMARY;DESCRIPTION"
    "DEPENDS;EXTRA_DEPENDS;CONTROL_EXTRA" ${ARGN})
  string(TOUPPER ${component} c)
  # Kept as global properties: a folder's CMakeLists.txt may declare a package too.
  set_property(GLOBAL APPEND PROPERTY TERMINAL_PACKAGES ${component})
  list(JOIN arg_EXTRA_DEPENDS ", " depends)
  if(arg_ARCH_ALL)
    set(architecture all)
  endif()
  if(arg_SHLIB)
    # Scripts of our own keep CPack from writing ones that call ldconfig directly.
    foreach(file triggers postinst postrm)
      list(APPEND arg_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/shlib/${file})
    endforeach()
  endif()
  _terminal_package_set(DEBIAN_${c}_PACKAGE_NAME ${arg_PACKAGE})
  _terminal_package_set(DEBIAN_${c}_PACKAGE_SECTION ${arg_SECTION})
  _terminal_package_set(COMPONENT_${c}_DESCRIPTION "${arg_SUMMARY}\n${arg_DESCRIPTION}")
  _terminal_package_set(COMPONENT_${c}_DEPENDS ${arg_DEPENDS})
  _terminal_package_set(DEBIAN_${c}_PACKAGE_DEPENDS ${depends})
  _terminal_package_set(DEBIAN_${c}_PACKAGE_ARCHITECTURE ${architecture})
  _terminal_package_set(DEBIAN_${c}_PACKAGE_CONTROL_EXTRA ${arg_CONTROL_EXTRA})
  # Every package carries the copyright file and the changelog where Debian looks for them.
  # Only the packages get them, not a plain `cmake --install`.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
    ${TERMINAL_PACKAGE_FILES}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${arg_PACKAGE}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

# The changelog entry of this version, compressed as lintian wants it (gzip -9n).
function(terminal_package_changelog)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${TERMINAL_PACKAGE_FILES}/changelog.Debian
    @ONLY)
  execute_process(COMMAND gzip -9nf ${TERMINAL_PACKAGE_FILES}/changelog.Debian
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress the packages' changelog")
  endif()
endfunction()

macro(terminal_finish_packages)
  terminal_package_changelog()
  get_property(CPACK_COMPONENTS_ALL GLOBAL PROPERTY TERMINAL_PACKAGES)
  get_property(_terminal_settings GLOBAL PROPERTY TERMINAL_PACKAGE_SETTINGS)
  foreach(_terminal_setting IN LISTS _terminal_settings)
    get_property(${_terminal_setting} GLOBAL PROPERTY TERMINAL_PACKAGE_${_terminal_setting})
  endforeach()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME terminal-stack)
  set(CPACK_PACKAGE_VENDOR "Terminal Stack Developers")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT ${TERMINAL_PACKAGE_MAINTAINER})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${TERMINAL_PACKAGE_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TERMINAL_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SOURCE terminal-stack)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  # Dependencies on Debian's libraries come from dpkg-shlibdeps; those between our own packages
  # from the components' DEPENDS (dpkg-shlibdeps finds our libraries in the build tree but no
  # package holds them yet).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  get_property(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS GLOBAL PROPERTY TERMINAL_LIBRARY_DIRS)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  include(CPack)
endmacro()
