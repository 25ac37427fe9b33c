# Import libraries of the Windows DLL (target xamoemail), both beside the DLL:
# - libXamoEmail.dll.a for mingw. On x86 the linker's own one would name the undecorated
#   symbols; it is replaced by one whose symbols carry the stdcall decoration that callers'
#   compilers produce. On x64 there is no decoration and the linker's own one is kept.
# - XamoEmail.lib for the Microsoft toolchain, made with llvm-dlltool.
find_program(XAMO_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(XAMO_MSVC_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/XamoEmail.lib)

set(xamo_import_args -DMSVC_OUTPUT=${XAMO_MSVC_IMPORT_LIBRARY} -DLLVM_DLLTOOL=${XAMO_LLVM_DLLTOOL})
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(XAMO_WINDOWS_MACHINE i386)
  # The .def file names the undecorated exports; stdcall symbols resolve to them.
  target_link_options(xamoemail PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
  find_program(XAMO_NM ${XAMO_MINGW_PREFIX}-nm REQUIRED)
  find_program(XAMO_DLLTOOL ${XAMO_MINGW_PREFIX}-dlltool REQUIRED)
  list(APPEND xamo_import_args -DNM=${XAMO_NM} -DDLLTOOL=${XAMO_DLLTOOL}
                               -DOUTPUT=$<TARGET_LINKER_FILE:xamoemail>)
else()
  set(XAMO_WINDOWS_MACHINE i386:x86-64)
endif()

add_custom_command(TARGET xamoemail POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DMACHINE=${XAMO_WINDOWS_MACHINE} -DDLL=$<TARGET_FILE:xamoemail>
          -DDLL_NAME=XamoEmail.dll -DDEF=${XAMO_DEF_FILE} ${xamo_import_args}
          -P ${CMAKE_CURRENT_LIST_DIR}/make_import_library.cmake
  BYPRODUCTS ${XAMO_MSVC_IMPORT_LIBRARY}
  VERBATIM)
