# Windows builds with mingw-w64: the libraries carry the names Windows callers load (no "lib"
# prefix), need no runtime DLLs beside them (libgcc, libstdc++ and winpthread linked in), and the
# tests use GoogleTest built from Debian's sources.
# Every program and DLL in one folder, as installed on Windows, so that each finds the others.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
add_link_options(-static)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # 32-bit: the exports are __stdcall, so their symbols are decorated ("_Name@8") while the
  # module-definition files carry the plain names; the linker pairs them (and limit_exports
  # gives each DLL an import library that does the same for its callers).
  add_link_options(-Wl,--enable-stdcall-fixup)
endif()
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# GoogleTest's own sources are compiled without this project's warning options.
get_directory_property(project_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${project_options}")
foreach(name gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${name})
    add_library(GTest::${name} ALIAS ${name})
  endif()
endforeach()
