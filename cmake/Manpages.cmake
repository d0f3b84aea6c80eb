# Manual pages made from each program's --help by help2man, compressed as Debian wants them.
# Without help2man the build goes on and installs no pages; sanitizer and fuzzing builds, whose
# programs are not installed, make none.
if(NOT TERMINAL_SANITIZE AND NOT TERMINAL_FUZZ)
  find_program(HELP2MAN help2man)
  find_program(GZIP gzip)
  if(NOT HELP2MAN OR NOT GZIP)
    message(STATUS "help2man or gzip not found: no manual pages")
  endif()
endif()

# terminal_manpage(TARGET "one-line description")
function(terminal_manpage target description)
  if(NOT HELP2MAN OR NOT GZIP)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
      --version-string=${PROJECT_VERSION} --name=${description} --output=${page}
      $<TARGET_FILE:${target}>
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${target}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_manpage ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()
