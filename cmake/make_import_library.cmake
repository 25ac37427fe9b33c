# Writes the DLL's import libraries from the .def file:
# - for mingw (OUTPUT, 32-bit only): the library's symbols keep the stdcall "@N" decoration
#   that callers' compilers produce for the declarations of include/xamoemail.h, while the
#   names they import stay the undecorated export names of the .def file;
# - for the Microsoft toolchain (MSVC_OUTPUT, XamoEmail.lib, made with llvm-dlltool): the same
#   mapping on x86; on x64 there is no decoration and the names are those of the .def file.
# The "@N" sizes are read from the DLL's own symbols (nm), so they always match the code.
# Run with -DMACHINE=i386|i386:x86-64 -DDLL=... -DDLL_NAME=... -DDEF=...
#          [-DNM=... -DDLLTOOL=... -DOUTPUT=...] [-DLLVM_DLLTOOL=... -DMSVC_OUTPUT=...]
file(STRINGS ${DEF} def_lines)
set(exports)
set(in_exports FALSE)
foreach(line IN LISTS def_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line AND NOT line MATCHES "^;")
    list(APPEND exports ${line})
  endif()
endforeach()

if(MACHINE STREQUAL "i386")
  execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_status)
  if(NOT nm_status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${DLL}")
  endif()
endif()

set(def_text "LIBRARY ${DLL_NAME}\nEXPORTS\n")
foreach(name IN LISTS exports)
  if(MACHINE STREQUAL "i386")
    string(REGEX MATCH " T _${name}@([0-9]+)" found "${symbols}")
    if(NOT found)
      message(FATAL_ERROR "no stdcall symbol for the export ${name}")
    endif()
    string(APPEND def_text "    ${name}@${CMAKE_MATCH_1}\n")
  else()
    string(APPEND def_text "    ${name}\n")
  endif()
endforeach()
get_filename_component(dll_dir ${DLL} DIRECTORY)
set(import_def ${dll_dir}/XamoEmail-import.def)
file(WRITE ${import_def} "${def_text}")

if(OUTPUT)
  execute_process(COMMAND ${DLLTOOL} --kill-at --def ${import_def} --dllname ${DLL_NAME}
                          --output-lib ${OUTPUT}
                  RESULT_VARIABLE dlltool_status)
  if(NOT dlltool_status EQUAL 0)
    message(FATAL_ERROR "dlltool failed")
  endif()
endif()

if(MSVC_OUTPUT)
  set(kill_at)
  if(MACHINE STREQUAL "i386")
    set(kill_at -k)
  endif()
  execute_process(COMMAND ${LLVM_DLLTOOL} -m ${MACHINE} ${kill_at} -d ${import_def}
                          -D ${DLL_NAME} -l ${MSVC_OUTPUT}
                  RESULT_VARIABLE llvm_dlltool_status)
  if(NOT llvm_dlltool_status EQUAL 0)
    message(FATAL_ERROR "llvm-dlltool failed")
  endif()
endif()
