# Writes the DLL's import library so that mingw programs can link against the stdcall
# declarations of include/xamoemail.h: the library's symbols keep their "@N" decoration, while
# the names they import stay the undecorated export names of the .def file.
# Run with -DNM=... -DDLLTOOL=... -DDLL=... -DDEF=... -DOUTPUT=...
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_status)
if(NOT nm_status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${DLL}")
endif()
file(STRINGS ${DEF} def_lines)
set(in_exports FALSE)
set(decorated "LIBRARY ${DLL_NAME}\nEXPORTS\n")
foreach(line IN LISTS def_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line AND NOT line MATCHES "^;")
    string(REGEX MATCH " T _${line}@([0-9]+)" found "${symbols}")
    if(NOT found)
      message(FATAL_ERROR "no stdcall symbol for the export ${line}")
    endif()
    string(APPEND decorated "    ${line}@${CMAKE_MATCH_1}\n")
  endif()
endforeach()
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
set(decorated_def ${output_dir}/XamoEmail-decorated.def)
file(WRITE ${decorated_def} "${decorated}")
execute_process(COMMAND ${DLLTOOL} --kill-at --def ${decorated_def} --dllname ${DLL_NAME}
                        --output-lib ${OUTPUT}
                RESULT_VARIABLE dlltool_status)
if(NOT dlltool_status EQUAL 0)
  message(FATAL_ERROR "dlltool failed")
endif()
