# The Windows builds: the program's own sources, unchanged, against MinGW-w64's
# Windows, DXGI and Direct3D 10 headers, plus our D3DX 10 math header from
# platform/windows/include. The Direct3D 10, DXGI and D3DX 10 runtimes are bound
# when the program first calls one (platform/windows/direct3d_runtime.cpp), and the
# C and C++ runtimes' helpers are linked in statically, so velmar.exe imports only
# system DLLs. Its resources (icon, version, manifest) are made here from packaging/.
enable_language(RC)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VELMAR_MANIFEST_ARCH amd64)
else()
  set(VELMAR_MANIFEST_ARCH x86)
endif()

# The icon: packaging's SVG drawn at each size Windows picks from (the small ones
# for lists and the title bar, 256 for Explorer's large views, kept as PNG there).
find_program(VELMAR_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VELMAR_ICOTOOL icotool REQUIRED)
set(VELMAR_ICON_SIZES 16 20 24 32 40 48 64 256)
set(icon_dir ${CMAKE_BINARY_DIR}/icon)
set(icon_pngs)
set(icon_arguments)
foreach(size ${VELMAR_ICON_SIZES})
  set(png ${icon_dir}/velmar-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${VELMAR_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${CMAKE_SOURCE_DIR}/packaging/velmar.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/velmar.svg
    COMMENT "rsvg-convert: the icon at ${size} pixels")
  list(APPEND icon_pngs ${png})
  if(size EQUAL 256)
    list(APPEND icon_arguments --raw=${png})
  else()
    list(APPEND icon_arguments ${png})
  endif()
endforeach()
set(VELMAR_ICON ${icon_dir}/velmar.ico)
add_custom_command(
  OUTPUT ${VELMAR_ICON}
  COMMAND ${VELMAR_ICOTOOL} --create --output=${VELMAR_ICON} ${icon_arguments}
  DEPENDS ${icon_pngs}
  COMMENT "icotool: velmar.ico")

# The version resource and the manifest, from the project's version and its
# licence's copyright line.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE VELMAR_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "\\.$" "" VELMAR_COPYRIGHT "${VELMAR_COPYRIGHT}")
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    set(VELMAR_VERSION_${part} 0)
  else()
    set(VELMAR_VERSION_${part} ${PROJECT_VERSION_${part}})
  endif()
endforeach()
set(VELMAR_VERSION_QUAD ${VELMAR_VERSION_MAJOR}.${VELMAR_VERSION_MINOR}.${VELMAR_VERSION_PATCH}.${VELMAR_VERSION_TWEAK})
set(VELMAR_MANIFEST ${CMAKE_BINARY_DIR}/velmar.exe.manifest)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows-manifest.xml.in ${VELMAR_MANIFEST} @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/velmar.rc PROPERTIES OBJECT_DEPENDS "${VELMAR_ICON};${VELMAR_MANIFEST}")

add_executable(velmar WIN32 ${VELMAR_PROGRAM_SOURCES} ${CMAKE_SOURCE_DIR}/platform/windows/direct3d_runtime.cpp
                            ${CMAKE_BINARY_DIR}/velmar.rc)
velmar_program_settings(velmar PRIVATE)
target_compile_definitions(velmar PRIVATE ${velmar_settings})
target_include_directories(velmar PRIVATE ${CMAKE_SOURCE_DIR}/platform/windows/include)
target_link_libraries(velmar PRIVATE dxguid)
# Terminal-server aware; ASLR (high-entropy on 64-bit) and NX are MinGW-w64's
# defaults, checked by windows.pe_facts. No time stamp in the PE header, so that
# two builds of one commit give the same bytes.
target_link_options(velmar PRIVATE -static-libgcc -static-libstdc++ -Wl,--gc-sections -Wl,--tsaware
                    -Wl,--no-insert-timestamp)
include(cmake/packaging.cmake)
# After packaging.cmake, which names the vendor.
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows-resources.rc.in ${CMAKE_BINARY_DIR}/velmar.rc @ONLY)

if(VELMAR_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
