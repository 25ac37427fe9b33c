# Writes an import library for XamoEmail.dll whose symbols carry the stdcall decoration that C
# callers reference (_Xamo_EmailLoadMessage@8) while naming the DLL's undecorated exports.
# Arguments: NM, DLLTOOL, OUTPUT (the .a), DEF (a scratch .def), OBJECTS (the api objects, "|"
# between them).
set(lines "LIBRARY XamoEmail.dll\nEXPORTS\n")
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -g --defined-only ${object} OUTPUT_VARIABLE symbols
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "_Xamo_Email[A-Za-z0-9]+@[0-9]+" found "${symbols}")
  foreach(symbol IN LISTS found)
    string(SUBSTRING "${symbol}" 1 -1 name)
    string(APPEND lines "    ${name}\n")
  endforeach()
endforeach()
file(WRITE ${DEF} "${lines}")
execute_process(COMMAND ${DLLTOOL} --kill-at --def ${DEF} --dllname XamoEmail.dll
                        --output-lib ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
