# Installing and packaging: `cmake --install build` and `cpack -G DEB` (run
# in the build folder, or scripts/package.sh). The programs go everywhere;
# the menu entry, icons, manual pages and documents on Linux only.
#
# Two packages from one build, by install component: `cli` is the package
# kv7200 (the command-line tool and collector, the simulator, the unit, their
# manual pages; Qt Core and SerialPort only, so a gateway installs no desktop),
# `tool` is kv7200-tool (the window, its menu entry and icons, and modules that
# need Qt Gui, such as a report's PDF), which depends on kv7200.
include(GNUInstallDirs)

set(KV_PROGRAMS kv7200-tool)
install(TARGETS kv7200-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
foreach(t kv7200 kv7200-sim)
  if(TARGET ${t})
    list(APPEND KV_PROGRAMS ${t})
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
  endif()
endforeach()
# Modules the programs load on demand, where kv7200 looks for them (cli/CMakeLists.txt).
foreach(m kv7200-mqtt kv7200-metrics)
  if(TARGET ${m})
    install(TARGETS ${m} LIBRARY DESTINATION ${KV_PRIVATE_LIBDIR} COMPONENT cli)
  endif()
endforeach()
# A module that renders with Qt Gui belongs to the window's package.
if(TARGET kv7200-pdf)
  install(TARGETS kv7200-pdf LIBRARY DESTINATION ${KV_PDF_LIBDIR} COMPONENT tool)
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
install(FILES ${pkg}/kv7200-tool.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tool)
install(FILES ${pkg}/kv7200-tool.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT tool)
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
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT tool)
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
    # help2man writes the page in the encoding of its locale: UTF-8, or the Chinese of
    # --help (未接线, 发送/接收) turns into question marks.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/man
      ${steps}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8
              ${KV_HELP2MAN} --no-info --locale=C.UTF-8 --version-string=${PROJECT_VERSION}
              ${includes} --output=${page} $<TARGET_FILE:${t}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${t} ${pkg}/${t}.h2m ${pkg}/commands-h2m.sh VERBATIM)
    list(APPEND generated ${page}.gz)
    if(t STREQUAL "kv7200-tool")
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
    else()
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
    endif()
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
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${pkg}/copyright ${out}/changelog.gz DESTINATION ${doc}
        COMPONENT cli)
# Each package carries its own copyright and change log.
install(FILES ${pkg}/copyright ${out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kv7200-tool
        COMPONENT tool)
foreach(part cli sim)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${part}/README.md)
    install(FILES ${PROJECT_SOURCE_DIR}/${part}/README.md DESTINATION ${doc} RENAME README.${part}.md COMPONENT cli)
  endif()
endforeach()

# The collector's systemd unit, the user it runs as and an example of a bus's settings.
install(FILES ${PROJECT_SOURCE_DIR}/contrib/kv7200-collector@.service DESTINATION lib/systemd/system COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/kv7200-sysusers.conf DESTINATION lib/sysusers.d RENAME kv7200.conf
        COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/kv7200-tmpfiles.conf DESTINATION lib/tmpfiles.d RENAME kv7200.conf
        COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/kv7200-bus.env DESTINATION ${doc}/examples COMPONENT cli)
# The plant's side: Prometheus alerting rules (with their test for promtool) and the Grafana
# dashboard, for the administrator to copy into those services.
install(FILES ${PROJECT_SOURCE_DIR}/contrib/prometheus/kv7200-alerts.yml
        ${PROJECT_SOURCE_DIR}/contrib/prometheus/kv7200-alerts.test.yml
        DESTINATION ${doc}/examples/prometheus COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/grafana/kv7200-dashboard.json DESTINATION ${doc}/examples/grafana
        COMPONENT cli)

# The Debian packages.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli tool)
set(CPACK_PACKAGE_NAME kv7200)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME kv7200)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kv7200-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KV7200 service tool developers")
set(CPACK_PACKAGE_CONTACT ${KV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for the KV7200 temperature acquisition module")
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
  "command-line tool and plant collector for KV7200 temperature modules\n"
  " The Modbus RTU master for KV7200 multi-channel temperature modules on a\n"
  " serial line, without a desktop. kv7200 reads up to 10 channels of one-wire\n"
  " temperature sensors once or cyclically, reads and writes the module's table\n"
  " of sensor serial numbers, and as a collector feeds MQTT (with Home Assistant\n"
  " discovery), InfluxDB line protocol and Prometheus. A systemd unit runs one\n"
  " collector per bus. kv7200-sim plays modules on a pseudo-terminal.")
string(CONCAT CPACK_DEBIAN_TOOL_DESCRIPTION
  "service window for KV7200 temperature modules\n"
  " kv7200-tool is the service window for KV7200 multi-channel temperature\n"
  " modules: it reads up to 10 channels of one-wire temperature sensors into a\n"
  " grid, once or cyclically, reads and writes the module's table of sensor\n"
  " serial numbers and moves it to and from text files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "kv7200 (= ${PROJECT_VERSION})")
# The window's texts are Chinese, and with Qt's catalogue so are Qt's own dialogs.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION electronics)
# The collector's user is made from sysusers.d when the package is configured.
foreach(script postinst postrm)
  file(MAKE_DIRECTORY ${out}/deb-cli)
  file(COPY_FILE ${pkg}/kv7200.${script} ${out}/deb-cli/${script})
  file(CHMOD ${out}/deb-cli/${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA ${out}/deb-cli/postinst ${out}/deb-cli/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package test re-uses this build folder; it needs the package tools.
if(BUILD_TESTING)
  add_test(NAME package.deb
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/check_package.sh
            ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/package-test ${PROJECT_VERSION})
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 300)
endif()
