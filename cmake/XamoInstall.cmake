# What `cmake --install` puts into a prefix, and how other projects find it there:
#   include/xamoemail.h
#   Linux:   lib/libxamoemail.so.1 (SONAME) and the libxamoemail.so link, bin/xamomail,
#            share/doc/XamoEmail/{LICENSE,README.md}
#   Windows: bin/XamoEmail.dll and bin/xamomail.exe, lib/libXamoEmail.dll.a (mingw) and
#            lib/XamoEmail.lib (Microsoft toolchain), LICENSE and README.md at the top
#   lib/cmake/XamoEmail/ (find_package(XamoEmail CONFIG) -> XamoEmail::xamoemail) and
#   lib/pkgconfig/xamoemail.pc; both are relocatable, so the prefix may be moved or unpacked
#   from an archive anywhere.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The header states the version too (for callers' compile-time checks); the two must agree.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/xamoemail.h xamo_version_lines
     REGEX "^#define XAMO_VERSION_(MAJOR|MINOR|PATCH) ")
set(xamo_header_version)
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "XAMO_VERSION_${part} ([0-9]+)" found "${xamo_version_lines}")
  list(APPEND xamo_header_version ${CMAKE_MATCH_1})
endforeach()
list(JOIN xamo_header_version "." xamo_header_version)
if(NOT xamo_header_version VERSION_EQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/xamoemail.h says version ${xamo_header_version}, "
                      "project() says ${PROJECT_VERSION}")
endif()

if(NOT WIN32)
  # The ABI number: it changes only if an existing export ever changes, which it must not.
  set_target_properties(xamoemail PROPERTIES VERSION 1 SOVERSION 1)
endif()

if(WIN32)
  set(XAMO_INSTALL_DOCDIR .)
else()
  set(XAMO_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS xamoemail EXPORT XamoEmailTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/xamoemail.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  install(FILES ${XAMO_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${XAMO_INSTALL_DOCDIR})

set(xamo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/XamoEmail)
install(EXPORT XamoEmailTargets NAMESPACE XamoEmail:: DESTINATION ${xamo_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/templates/XamoEmailConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/XamoEmailConfig.cmake
                              INSTALL_DESTINATION ${xamo_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/XamoEmailConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/XamoEmailConfig.cmake
              ${PROJECT_BINARY_DIR}/XamoEmailConfigVersion.cmake
        DESTINATION ${xamo_cmake_dir})

# pkg-config: the prefix is found from the file's own place (${pcfiledir}).
set(xamo_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(XAMO_PC_TO_PREFIX)
string(REPLACE "/" ";" xamo_pc_parts ${xamo_pc_dir})
foreach(part IN LISTS xamo_pc_parts)
  string(APPEND XAMO_PC_TO_PREFIX "../")
endforeach()
string(REGEX REPLACE "/$" "" XAMO_PC_TO_PREFIX ${XAMO_PC_TO_PREFIX})
if(WIN32)
  set(XAMO_PC_LIBRARY XamoEmail)
else()
  set(XAMO_PC_LIBRARY xamoemail)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/xamoemail.pc.in
               ${PROJECT_BINARY_DIR}/xamoemail.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/xamoemail.pc DESTINATION ${xamo_pc_dir})
