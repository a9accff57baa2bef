# Windows: the window's icon in its .exe (for Explorer and the Start-menu entry),
# drawn from the one SVG. The release itself (ZIP, installer) is made by
# scripts/windows.sh from packaging/windows/kv7200.nsi.
find_program(KV_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(KV_MAGICK convert REQUIRED)
set(ico ${CMAKE_BINARY_DIR}/packaging/kv7200-tool.ico)
set(pngs)
foreach(size 16 32 48 256)
  set(png ${CMAKE_BINARY_DIR}/packaging/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${KV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/packaging/kv7200-tool.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/kv7200-tool.svg VERBATIM)
  list(APPEND pngs ${png})
endforeach()
add_custom_command(OUTPUT ${ico} COMMAND ${KV_MAGICK} ${pngs} ${ico} DEPENDS ${pngs} VERBATIM)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kv7200-tool.rc.in ${CMAKE_BINARY_DIR}/packaging/kv7200-tool.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/packaging/kv7200-tool.rc PROPERTIES OBJECT_DEPENDS ${ico})
target_sources(kv7200-tool PRIVATE ${CMAKE_BINARY_DIR}/packaging/kv7200-tool.rc)
