# Installing and packaging: `cmake --install build` and `cpack -G DEB` (run
# in the build folder, or scripts/package.sh). The programs go everywhere;
# the menu entry, icons, manual pages and documents on Linux only.
include(GNUInstallDirs)

set(KV_PROGRAMS kv7200-tool)
foreach(t kv7200 kv7200-sim)
  if(TARGET ${t})
    list(APPEND KV_PROGRAMS ${t})
  endif()
endforeach()
install(TARGETS ${KV_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Modules the programs load on demand, where kv7200 looks for them (cli/CMakeLists.txt).
if(TARGET kv7200-mqtt)
  install(TARGETS kv7200-mqtt LIBRARY DESTINATION ${KV_PRIVATE_LIBDIR})
endif()

if(NOT (UNIX AND NOT APPLE))
  return()
endif()

set(KV_PACKAGE_MAINTAINER "KV7200 service tool developers <kv7200@service-tool.invalid>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")
set(pkg ${CMAKE_CURRENT_LIST_DIR})
set(out ${CMAKE_BINARY_DIR}/packaging)
set(doc ${CMAKE_INSTALL_DATADIR}/doc/kv7200)
file(MAKE_DIRECTORY ${out})

# Menu entry and icons. The PNG sizes are drawn from the one SVG.
install(FILES ${pkg}/kv7200-tool.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg}/kv7200-tool.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(KV_RSVG_CONVERT rsvg-convert)
set(generated)
if(KV_RSVG_CONVERT)
  foreach(size 16 32 48 64 128 256)
    set(png ${out}/icons/${size}/kv7200-tool.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/icons/${size}
      COMMAND ${KV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${pkg}/kv7200-tool.svg
      DEPENDS ${pkg}/kv7200-tool.svg VERBATIM)
    list(APPEND generated ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: the PNG icons are left out")
endif()

# Manual pages from each program's --help, with the sections of its .h2m file.
find_program(KV_HELP2MAN help2man)
if(KV_HELP2MAN)
  foreach(t ${KV_PROGRAMS})
    set(page ${out}/man/${t}.1)
    set(includes --include=${pkg}/${t}.h2m)
    set(steps)
    if(t STREQUAL "kv7200")
      # kv7200 --help lists the commands; each command's --help has its options.
      set(steps COMMAND bash ${pkg}/commands-h2m.sh $<TARGET_FILE:${t}> ${out}/man/${t}-commands.h2m)
      list(APPEND includes --include=${out}/man/${t}-commands.h2m)
    endif()
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/man
      ${steps}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${KV_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
              ${includes} --output=${page} $<TARGET_FILE:${t}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${t} ${pkg}/${t}.h2m ${pkg}/commands-h2m.sh VERBATIM)
    list(APPEND generated ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(WARNING "help2man not found: the manual pages are left out")
endif()

# Documents: the READMEs, the copyright and the package's change log.
# The version has no Debian revision: a native package, whose log is changelog.gz.
configure_file(${pkg}/changelog.in ${out}/changelog @ONLY)
add_custom_command(OUTPUT ${out}/changelog.gz
  COMMAND gzip -9nkf ${out}/changelog
  DEPENDS ${out}/changelog VERBATIM)
list(APPEND generated ${out}/changelog.gz)
add_custom_target(kv-install-files ALL DEPENDS ${generated})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${pkg}/copyright ${out}/changelog.gz DESTINATION ${doc})
foreach(part cli sim)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${part}/README.md)
    install(FILES ${PROJECT_SOURCE_DIR}/${part}/README.md DESTINATION ${doc} RENAME README.${part}.md)
  endif()
endforeach()

# The plant-data collector's systemd unit and example environment file, once they exist.
file(GLOB kv_units CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/contrib/*.service)
file(GLOB kv_envs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/contrib/*.env)
if(kv_units)
  install(FILES ${kv_units} DESTINATION lib/systemd/system)
endif()
if(kv_envs)
  install(FILES ${kv_envs} DESTINATION ${doc}/examples)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv7200)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KV7200 service tool developers")
set(CPACK_PACKAGE_CONTACT ${KV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for the KV7200 temperature acquisition module")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The Modbus RTU master for KV7200 multi-channel temperature modules on a serial\n"
  "line. kv7200-tool is the service window: it reads up to 10 channels of one-wire\n"
  "temperature sensors into a grid, once or cyclically, reads and writes the\n"
  "module's table of sensor serial numbers and moves it to and from text files.\n"
  "kv7200 does the same from a shell; kv7200-sim plays modules on a\n"
  "pseudo-terminal so the tools can be tried without a module.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Chinese, and with Qt's catalogue so are Qt's own dialogs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package test re-uses this build folder; it needs the package tools.
if(BUILD_TESTING)
  add_test(NAME package.deb
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/check_package.sh
            ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/package-test ${PROJECT_VERSION})
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 300)
endif()
