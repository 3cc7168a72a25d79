# Desktop integration and the Debian package: included from app/.
#
#   cmake --install build [--prefix DIR]   bin/tesk, the desktop entry, the
#                                          MIME type and the icons
#   cpack -G DEB (make package)            tesk_VERSION_ARCH.deb

include(GNUInstallDirs)

# The icons are drawn by the program's own code at build time.
add_executable(tesk_artwork ${CMAKE_CURRENT_LIST_DIR}/MakeArtwork.cpp)
target_link_libraries(tesk_artwork PRIVATE tesk_gui)
set(TESK_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(TESK_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TESK_ICON_FILES ${TESK_ICON_DIR}/logo.png)
foreach(size IN LISTS TESK_ICON_SIZES)
  list(APPEND TESK_ICON_FILES
    ${TESK_ICON_DIR}/hicolor/${size}x${size}/apps/tesk.png
    ${TESK_ICON_DIR}/hicolor/${size}x${size}/mimetypes/application-x-tesk-document.png)
endforeach()
add_custom_command(
  OUTPUT ${TESK_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:tesk_artwork> ${TESK_ICON_DIR}
  DEPENDS tesk_artwork
  COMMENT "Drawing the icons"
  VERBATIM)
add_custom_target(tesk_icons ALL DEPENDS ${TESK_ICON_FILES})

install(TARGETS tesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window and Qt's painters, which the program opens (cli/QtModule.h).
install(TARGETS tesk_qt LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tesk)
# The converter module `tesk convert` opens (cli/Converter.h).
if(TARGET tesk_convert)
  install(TARGETS tesk_convert LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tesk)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tesk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tesk.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(DIRECTORY ${TESK_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The GDAL plugin, into GDAL's plugin folder (gdal/CMakeLists.txt finds it).
if(TARGET gdal_TESK)
  install(TARGETS gdal_TESK LIBRARY DESTINATION ${TESK_GDAL_PLUGIN_DIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tesk/samples
  FILES_MATCHING PATTERN "*.mem" PATTERN "*.sem" PATTERN "*.tem" PATTERN "*.mby" PATTERN "*.rst" PATTERN "*.zip" PATTERN "README.md")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tesk)
set(CPACK_PACKAGE_VENDOR "Tesk")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the national digital map sheets of Japan")
set(CPACK_PACKAGE_DESCRIPTION "Tesk shows elevation grid sheets as colour height maps, contour lines and 3D
surfaces, and boundary and 1:10000 comprehensive sheets as coloured line work
with names. Views can be zoomed, printed and previewed. The commands
tesk info and tesk render work without a display. A GDAL plugin lets GDAL's
tools and every GIS built on GDAL (QGIS) open the sheets directly.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "tesk_${PROJECT_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tesk developers <tesk@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; the faces the sheets and dialogs
# ask for are stood in for by the IPA fonts; Qt's own dialogs speak Japanese
# through Qt's translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-mincho, fonts-ipafont-gothic, qt6-translations-l10n")
# libzip is opened at run time (doc/DemArchive.cpp), so dpkg-shlibdeps does
# not see it: the package it comes from is named here.
execute_process(COMMAND dpkg-query -S ${TESK_LIBZIP_REAL} OUTPUT_VARIABLE TESK_LIBZIP_OWNER ERROR_QUIET)
string(REGEX MATCH "^[^:]+" TESK_LIBZIP_PACKAGE "${TESK_LIBZIP_OWNER}")
if(TESK_LIBZIP_PACKAGE)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${TESK_LIBZIP_PACKAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme")
set(CPACK_SOURCE_IGNORE_FILES "/build/;/build-sanitize/;/\\\\.git/")
include(CPack)
