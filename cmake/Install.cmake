# What `cmake --install` and the Debian packages install: the public libraries (versioned, with
# their unversioned names beside them), the headers, the CMake package, one pkg-config file per
# library, the tools, the virtual reader's card files and the manual pages.
include(CMakePackageConfigHelpers)

set(TERMINAL_INCLUDE_INSTALL_DIR ${CMAKE_INSTALL_INCLUDEDIR}/terminal-stack)

# terminal_install_library(TARGET COMPONENT component PKGCONFIG name DESCRIPTION text
#                          [HEADER file] [REQUIRES pkg-config names])
# One public library: its files, its runtime package's component, its pkg-config file.
function(terminal_install_library target)
  cmake_parse_arguments(arg "" "COMPONENT;PKGCONFIG;DESCRIPTION;HEADER" "REQUIRES" ${ARGN})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
  get_target_property(built_in ${target} BINARY_DIR)
  set_property(GLOBAL APPEND PROPERTY TERMINAL_LIBRARY_DIRS ${built_in})
  # Exported targets carry the installed header folder, never the source tree.
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  # The unversioned name stays with the library: callers load it by that name.
  install(TARGETS ${target} EXPORT TerminalStackTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT ${arg_COMPONENT} NAMELINK_COMPONENT ${arg_COMPONENT}
    INCLUDES DESTINATION ${TERMINAL_INCLUDE_INSTALL_DIR})
  if(arg_HEADER)
    install(FILES ${PROJECT_SOURCE_DIR}/include/${arg_HEADER}
      DESTINATION ${TERMINAL_INCLUDE_INSTALL_DIR} COMPONENT dev)
    set(PC_LIBS "Libs: -L\${libdir} -l${target}")
    set(PC_CFLAGS "Cflags: -I\${includedir}")
  else()
    set(PC_LIBS "")
    set(PC_CFLAGS "")
  endif()
  set(PC_NAME ${target})
  set(PC_DESCRIPTION ${arg_DESCRIPTION})
  list(JOIN arg_REQUIRES " " PC_REQUIRES)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/library.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/${arg_PKGCONFIG}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${arg_PKGCONFIG}.pc
    DESTINATION ${TERMINAL_PKGCONFIG_INSTALL_DIR} COMPONENT dev)
endfunction()

# terminal_install_program(TARGET COMPONENT component)
function(terminal_install_program target)
  cmake_parse_arguments(arg "" "COMPONENT" "" ${ARGN})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${TERMINAL_BIN_TO_LIB}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${arg_COMPONENT})
endfunction()

terminal_install_library(Ferro COMPONENT ferro PKGCONFIG ferro HEADER Ferro.h
  DESCRIPTION "PBOC card kernel behind four callbacks")
terminal_install_library(Tarn_DLL COMPONENT tarn_dll PKGCONFIG tarn-dll HEADER Tarn_DLL.h
  REQUIRES ferro DESCRIPTION "Motorised card reader on a serial line")
terminal_install_library(RkPrinterLib COMPONENT rkprinterlib PKGCONFIG rkprinterlib
  HEADER RkPrinterLib.h DESCRIPTION "Simulated receipt printer and document scanner")
# The control has no header: hosts load it through the registry (see `corvi register`). Its
# pkg-config file tells where it is (`pkg-config --variable=module corvi`).
terminal_install_library(Corvi COMPONENT corvi PKGCONFIG corvi
  DESCRIPTION "Automation control over the card reader, printer and scanner")

install(EXPORT TerminalStackTargets NAMESPACE TerminalStack::
  DESTINATION ${TERMINAL_CMAKE_INSTALL_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/TerminalStackConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TerminalStackConfig.cmake INSTALL_DESTINATION ${TERMINAL_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TerminalStackConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TerminalStackConfig.cmake
  ${PROJECT_BINARY_DIR}/TerminalStackConfigVersion.cmake
  DESTINATION ${TERMINAL_CMAKE_INSTALL_DIR} COMPONENT dev)

foreach(program tarn corvi tarn-readersim)
  terminal_install_program(${program} COMPONENT tools)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/simulators/readersim/cards/ DESTINATION ${TERMINAL_CARDS_INSTALL_DIR}
  COMPONENT tools FILES_MATCHING PATTERN "*.json")

# The Python module, where Debian's python3 looks for it under the prefix.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tarn DESTINATION lib/python3/dist-packages
  COMPONENT python FILES_MATCHING PATTERN "*.py")

include(${CMAKE_CURRENT_LIST_DIR}/Manpages.cmake)
terminal_manpage(tarn "command-line host of the card-reader library")
terminal_manpage(corvi "automation host of the Corvi control")
terminal_manpage(tarn-readersim "virtual card reader on a pseudo-terminal")

# The Debian packages. Each library has its own runtime package named after its SONAME, as
# Debian's policy has it, so that one library's next major version can sit beside the old one.
terminal_package(ferro PACKAGE libferro1 SECTION libs SHLIB
  SUMMARY "PBOC card kernel (libFerro)"
  DESCRIPTION "The kernel runs PBOC debit/credit steps on a chip card through four callbacks\n(power on, APDU exchange, power off, trace) registered by its caller.")
terminal_package(tarn_dll PACKAGE libtarn-dll1 SECTION libs SHLIB DEPENDS ferro
  SUMMARY "Motorised card reader library (libTarn_DLL)"
  DESCRIPTION "One C function per command of the motorised card reader on a serial line:\ncard transport, magnetic stripe, contact and contactless chips, memory cards,\nMifare and ISO 15693 tags, PBOC operations through libFerro.")
terminal_package(rkprinterlib PACKAGE librkprinterlib1 SECTION libs SHLIB
  SUMMARY "Simulated receipt printer and document scanner (libRkPrinterLib)"
  DESCRIPTION "The printer and scanner library the automation control links against; this one\nprints and scans into a folder, for terminals and test benches without the devices.")
terminal_package(corvi PACKAGE libcorvi1 SECTION libs SHLIB DEPENDS tarn_dll rkprinterlib
  SUMMARY "Automation control of the terminal (libCorvi)"
  DESCRIPTION "The control that kiosk applications create by its ProgID: card, printer and\nscanner methods. Register it once per user with `corvi register`.")
terminal_package(dev PACKAGE terminal-stack-dev SECTION libdevel
  DEPENDS ferro tarn_dll rkprinterlib corvi
  SUMMARY "Terminal device stack: headers, CMake package and pkg-config files"
  DESCRIPTION "Headers of libTarn_DLL, libFerro and libRkPrinterLib, the CMake package\nTerminalStack (find_package(TerminalStack CONFIG)) and the pkg-config files\ntarn-dll, ferro, rkprinterlib and corvi.")
terminal_package(tools PACKAGE terminal-stack-tools SECTION utils DEPENDS tarn_dll ferro corvi
  SUMMARY "Terminal device stack: tarn, corvi and the virtual card reader"
  DESCRIPTION "tarn drives the card reader from the command line, corvi hosts the\nautomation control, tarn-readersim serves a virtual card reader on a\npseudo-terminal (with its card files) for work without hardware.")
terminal_package(python PACKAGE python3-tarn SECTION python ARCH_ALL DEPENDS tarn_dll
  EXTRA_DEPENDS "python3:any"
  CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/python3-tarn/prerm
  SUMMARY "Python access to the card reader library"
  DESCRIPTION "The tarn module: a port object over libTarn_DLL with Pythonic methods, bytes\nin and out, exceptions carrying the result codes, parsed PBOC data.")

# The device service with its systemd unit (when it is part of this build).
if(TARGET kiosk-service)
  terminal_install_program(kiosk-service COMPONENT service)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kiosk-service/kiosk-service.service
    DESTINATION lib/systemd/system COMPONENT service)
  # The operators' files: a Prometheus scrape configuration and the alerting rules.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kiosk-service/prometheus/prometheus.yml
    ${PROJECT_SOURCE_DIR}/packaging/kiosk-service/prometheus/kiosk-rules.yml
    ${PROJECT_SOURCE_DIR}/packaging/kiosk-service/prometheus/kiosk-rules.test.yml
    DESTINATION share/kiosk-service/prometheus COMPONENT service)
  terminal_package(service PACKAGE kiosk-service SECTION misc
    DEPENDS tarn_dll ferro rkprinterlib
    SUMMARY "Terminal device stack: kiosk-service, the devices for web pages"
    DESCRIPTION "The card reader, printer and scanner as XFS4IoT services over WebSocket on\nloopback, with a kiosk page and a JavaScript client at http://127.0.0.1:5846/.\nSettings: /etc/default/kiosk-service (KIOSK_SERVICE_OPTIONS).")
endif()

# The installed tree as its users see it, and the Python module on the build tree (both load our
# libraries into programs of their own, which a sanitizer build's libraries do not allow).
if(NOT TERMINAL_SANITIZE)
  add_test(NAME install_consumer COMMAND ${PROJECT_SOURCE_DIR}/scripts/package-test
    ${PROJECT_BINARY_DIR})
  add_test(NAME python_tests COMMAND /usr/bin/python3 -m unittest discover -s
    ${PROJECT_SOURCE_DIR}/python/tests)
  set_tests_properties(python_tests PROPERTIES LABELS tool ENVIRONMENT
    "TARN_LIBRARY_PATH=$<TARGET_FILE_DIR:Tarn_DLL>;TARN_READERSIM=$<TARGET_FILE:tarn-readersim>;PYTHONPATH=${PROJECT_SOURCE_DIR}/python:${PROJECT_SOURCE_DIR}/python/tests;PYTHONDONTWRITEBYTECODE=1")
endif()
