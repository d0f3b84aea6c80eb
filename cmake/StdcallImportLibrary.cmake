# Run after linking a 32-bit Windows DLL (cmake -P): rewrites its import library so that callers'
# decorated __stdcall references ("_Name@8") bind to the plain export names of the DLL.
# Variables: DLL, IMPORT_LIBRARY, EXPORT_LIST, NM, DLLTOOL.
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${EXPORT_LIST} names)
set(body "")
foreach(name ${names})
  if(symbols MATCHES " T _(${name}@[0-9]+)\n")
    string(APPEND body "  ${CMAKE_MATCH_1}\n")
  else()
    string(APPEND body "  ${name}\n")
  endif()
endforeach()
get_filename_component(dll_name ${DLL} NAME)
set(def ${IMPORT_LIBRARY}.def)
file(WRITE ${def} "EXPORTS\n${body}")
execute_process(COMMAND ${DLLTOOL} --kill-at --input-def ${def} --dllname ${dll_name}
                        --output-lib ${IMPORT_LIBRARY} COMMAND_ERROR_IS_FATAL ANY)
