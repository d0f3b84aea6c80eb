# Restricts a shared library's export table to the names listed in a file (one per line): a linker
# version script on ELF systems, a module-definition file on Windows (undecorated names, also for
# the __stdcall exports of 32-bit Windows).
function(limit_exports target list_file)
  file(STRINGS ${list_file} names)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  if(WIN32)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    list(JOIN names "\n  " body)
    file(WRITE ${def} "EXPORTS\n  ${body}\n")
    target_sources(${target} PRIVATE ${def})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        add_custom_command(TARGET ${target} POST_BUILD
          COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${target}>
                  -DIMPORT_LIBRARY=$<TARGET_LINKER_FILE:${target}> -DEXPORT_LIST=${list_file}
                  -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
                  -P ${PROJECT_SOURCE_DIR}/cmake/StdcallImportLibrary.cmake
          VERBATIM)
      endif()
    endif()
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  list(JOIN names ";\n    " body)
  file(WRITE ${script} "{\n  global:\n    ${body};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,--no-undefined)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script} ${list_file})
endfunction()
