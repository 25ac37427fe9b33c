# Release archives made with CPack from the install rules (cmake/XamoInstall.cmake): a zip for
# each Windows build (XamoEmail-<version>-win32.zip, -win64.zip) and a tar.gz for Linux
# (XamoEmail-<version>-Linux-<processor>.tar.gz), each holding one top folder of that name.
# scripts/package.sh makes all three.
set(CPACK_PACKAGE_NAME XamoEmail)
set(CPACK_PACKAGE_VENDOR "XamoEmail developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Internet mail library: compose, send over SMTP, fetch over POP3, parse MIME")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(xamo_package_system win64)
  else()
    set(xamo_package_system win32)
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  set(xamo_package_system ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${xamo_package_system})
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
