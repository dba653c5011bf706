# What `cmake --install` puts where, and the packages CPack makes of it: on Linux
# the program, its desktop entry, icon, manual page and documents under the prefix
# (/usr/local, or /usr in the Debian package, whose dependencies dpkg-shlibdeps
# computes from the binary); for Windows a zip of the stripped exe and a text
# saying what it needs. Included once the `velmar` target exists.
set(packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
set(CPACK_PACKAGE_NAME velmar)
set(CPACK_PACKAGE_VENDOR "Velmar developers")
set(CPACK_PACKAGE_CONTACT "Velmar developers <maintainers@users.noreply.c-seed-15edd340.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "borderless grey window drawn with Direct3D 10")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_time.cmake)
set(CPACK_VELMAR_SOURCE_DIR ${CMAKE_SOURCE_DIR})

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VELMAR_WINDOWS_ARCH x86_64)
    set(VELMAR_WINDOWS_NEEDS "64-bit")
  else()
    set(VELMAR_WINDOWS_ARCH x86)
    set(VELMAR_WINDOWS_NEEDS "32-bit or 64-bit")
  endif()
  configure_file(${packaging_dir}/windows-readme.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS velmar RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME velmar-${PROJECT_VERSION}-windows-${VELMAR_WINDOWS_ARCH})
  include(CPack)
  return()
endif()

# Debian keeps every manual page and changelog compressed, without a name or time in
# the gzip header, so the same sources give the same files.
find_program(VELMAR_GZIP gzip REQUIRED)
function(velmar_gzip source target)
  execute_process(COMMAND ${VELMAR_GZIP} -9 -n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${source} failed: ${status}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
configure_file(${packaging_dir}/velmar.1.in velmar.1 @ONLY)
velmar_gzip(${CMAKE_CURRENT_BINARY_DIR}/velmar.1 ${CMAKE_CURRENT_BINARY_DIR}/velmar.1.gz)
velmar_gzip(${packaging_dir}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

set(doc_dir share/doc/velmar)
install(TARGETS velmar_installed RUNTIME DESTINATION bin)
install(TARGETS ${VELMAR_HOST_MODULES} LIBRARY DESTINATION ${VELMAR_MODULE_DIR})
install(FILES ${packaging_dir}/velmar.desktop DESTINATION share/applications)
install(FILES ${packaging_dir}/velmar.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmar.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${VELMAR_PACKAGE_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The error box loads its font libraries only when it first shows, so no linked
# library names them: without them (and a font) it is drawn in the core X font,
# or written to standard error on Wayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libfontconfig1, libfreetype6, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Velmar opens one borderless 800 x 600 window, centred on the primary display,\n"
       "clears it to mid-grey with Direct3D 10 every frame and presents it with\n"
       "vertical sync until Escape or a close request, then exits with status 0.\n"
       "On Linux it runs on its own stand-in for the Windows and Direct3D 10\n"
       "interfaces, drawing in software on an X11 or Wayland display.")
include(CPack)
