# What `cmake --install` and the Debian package put on the system. The program looks for Languages/
# and license.txt beside its executable first, then in <datadir>/askwell.
include(GNUInstallDirs)

set(ASKWELL_APP_ID "example.askwell.askwell")
set(ASKWELL_RESOURCES "${PROJECT_SOURCE_DIR}/resources")

# A run from the build tree finds the licence the same way as an installed one.
configure_file("${ASKWELL_RESOURCES}/license.txt" "${PROJECT_BINARY_DIR}/src/app/license.txt" COPYONLY)

install(TARGETS askwell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${ASKWELL_RESOURCES}/license.txt" DESTINATION ${CMAKE_INSTALL_DATADIR}/askwell)
install(DIRECTORY "${ASKWELL_RESOURCES}/Languages" DESTINATION ${CMAKE_INSTALL_DATADIR}/askwell)
install(FILES "${ASKWELL_RESOURCES}/desktop/${ASKWELL_APP_ID}.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${ASKWELL_RESOURCES}/desktop/${ASKWELL_APP_ID}.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the SVG for any size, and PNGs rendered from it for desktops that want bitmaps.
install(FILES "${ASKWELL_RESOURCES}/askwell.svg" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${ASKWELL_APP_ID}.svg)
set(icon_sizes 16 22 24 32 48 64 128 256 512)
set(icon_dir "${PROJECT_BINARY_DIR}/icons")
set(icon_pngs "")
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_pngs "${icon_dir}/${size}.png")
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${icon_dir}"
  COMMAND askwell_render_icon "${ASKWELL_RESOURCES}/askwell.svg" "${icon_dir}" ${icon_sizes}
  DEPENDS askwell_render_icon "${ASKWELL_RESOURCES}/askwell.svg"
  COMMENT "Rendering the application icon")
add_custom_target(askwell_icons ALL DEPENDS ${icon_pngs})
foreach(size IN LISTS icon_sizes)
  install(FILES "${icon_dir}/${size}.png" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${ASKWELL_APP_ID}.png)
endforeach()

# The Debian package (scripts/package). Library dependencies are read off the binary by
# dpkg-shlibdeps; the rest are what Qt and the media pages load at run time.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "askwell")
set(CPACK_PACKAGE_VENDOR "${ASKWELL_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "ORVANTE <support@askwell.example>")
set(CPACK_RESOURCE_FILE_LICENSE "${ASKWELL_RESOURCES}/license.txt")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://askwell.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ca-certificates, qt6-qpa-plugins, libqt6svg6, libqt6multimedia6, libqt6webenginecore6-bin, gstreamer1.0-plugins-good, gstreamer1.0-plugins-base")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme, qt6-wayland")
# The synopsis is the project description; CPack indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Keeps named model configurations and chats with OpenAI, Anthropic, Gemini,\nOllama or LM Studio; renders answers from Markdown, keeps a conversation\nlog, creates and edits pictures, and turns text into speech and back.")
include(CPack)
