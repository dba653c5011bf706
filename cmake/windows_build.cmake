# The Windows builds: the program's own sources, unchanged, against MinGW-w64's
# Windows, DXGI and Direct3D 10 headers, plus our D3DX 10 math header from
# platform/windows/include. The C and C++ runtimes' helpers are linked in
# statically, so velmar.exe needs only system DLLs and d3dx10_43.dll.
add_executable(velmar WIN32 ${VELMAR_PROGRAM_SOURCES})
velmar_program_settings(velmar PRIVATE)
target_compile_definitions(velmar PRIVATE ${velmar_settings})
target_include_directories(velmar PRIVATE ${CMAKE_SOURCE_DIR}/platform/windows/include)
target_link_libraries(velmar PRIVATE d3d10 dxgi d3dx10_43 dxguid)
target_link_options(velmar PRIVATE -static-libgcc -static-libstdc++ -Wl,--gc-sections)
include(cmake/packaging.cmake)

if(VELMAR_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
