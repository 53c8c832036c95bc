# What `cmake --install` puts under the prefix, and the Debian package CPack builds from it:
#   bin/tolvaren, bin/tolvaren-sandbox          the program and the sandbox store
#   lib/tolvaren/tolvaren_webengine.so          the browser-window module, loaded at run time
#   share/tolvaren/catalogue.json               the sandbox's default catalogue
#   share/tolvaren/readme.txt                   the help the menu opens (its folder also tells
#                                               the program it is installed, see AppPaths)
#   share/applications, share/metainfo, share/icons/hicolor   desktop entry, AppStream, icon
include(GNUInstallDirs)

set(TOLVAREN_APP_ID io.tolvaren.Tolvaren)
set(TOLVAREN_ICON_SIZES 16 22 24 32 48 64 128 256)

install(TARGETS tolvaren RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tolvaren-sandbox)
    install(TARGETS tolvaren-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Its default catalogue, where the sandbox looks for it when installed.
    install(FILES ${PROJECT_SOURCE_DIR}/src/sandbox/catalogue.json DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvaren)
endif()
if(TARGET tolvaren_webengine)
    # Where the program looks for it: TOLVAREN_MODULE_INSTALL_DIR, relative to the executable.
    cmake_path(APPEND CMAKE_INSTALL_BINDIR ${TOLVAREN_MODULE_INSTALL_DIR} OUTPUT_VARIABLE module_destination)
    cmake_path(NORMAL_PATH module_destination)
    install(TARGETS tolvaren_webengine LIBRARY DESTINATION ${module_destination})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/src/links/readme.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvaren)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/${TOLVAREN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${TOLVAREN_APP_ID}.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/packaging/${TOLVAREN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TOLVAREN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon is the tray picture, drawn by the program's own code at each size the theme asks
# for, so no size is a blurred copy of another.
add_executable(tolvaren-icon-render ${CMAKE_CURRENT_LIST_DIR}/IconRender.cpp ${PROJECT_SOURCE_DIR}/src/tray/TrayPicture.cpp)
target_include_directories(tolvaren-icon-render PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tolvaren-icon-render PRIVATE Qt6::Gui)
set(icon_folder ${CMAKE_BINARY_DIR}/packaging/icons)
set(icon_files)
foreach(size IN LISTS TOLVAREN_ICON_SIZES)
    list(APPEND icon_files ${icon_folder}/${size}x${size}/tolvaren.png)
    install(FILES ${icon_folder}/${size}x${size}/tolvaren.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:tolvaren-icon-render> ${icon_folder} ${TOLVAREN_ICON_SIZES}
    DEPENDS tolvaren-icon-render
    COMMENT "Drawing the icon")
add_custom_target(tolvaren_icons ALL DEPENDS ${icon_files})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tolvaren.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The Debian package: `cpack -G DEB` in a build folder. Its library dependencies come from
# dpkg-shlibdeps; what the program loads without linking it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvaren)
set(CPACK_PACKAGE_VENDOR "Tolvaren")
set(CPACK_PACKAGE_CONTACT "Tolvaren maintainers <support@tolvaren.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch products of the Japanese Amazon store")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvaren keeps a watch list of products of the Japanese Amazon store. On a timer it asks the store about each one and, when a product can be bought or pre-ordered, tells you (tray balloon, the window, a sound, an e-mail) or orders it for you. Its user interface is Japanese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin; sound plays through GStreamer's WAV support; the Japanese
# interface needs a Japanese font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-good, fonts-ipafont-gothic | fonts-japanese-gothic")
include(CPack)
