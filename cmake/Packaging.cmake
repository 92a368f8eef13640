# What `cmake --install` places under the prefix, and the Debian package
# `cpack -G DEB` builds from it.
#
# The program and its data folder stay together as in the build tree, in a
# folder of their own: the program finds data/ beside its own path, wherever
# the prefix is. The command in bin/ is a link to it.
set(velorin_program_dir lib/velorin)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(velorin_read_only OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS velorin RUNTIME DESTINATION ${velorin_program_dir})
# The libraries are loaded, never run: no execute bit.
install(TARGETS app app_media media_module LIBRARY DESTINATION ${velorin_program_dir}/data PERMISSIONS ${velorin_read_only})
install(FILES ${CMAKE_BINARY_DIR}/data/fonts/MaterialIcons-Regular.ttf DESTINATION ${velorin_program_dir}/data/fonts)
install(FILES ${CMAKE_BINARY_DIR}/data/assets/icon/tray_icon.ico DESTINATION ${velorin_program_dir}/data/assets/icon)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
file(CREATE_LINK ../${velorin_program_dir}/velorin ${CMAKE_BINARY_DIR}/packaging/bin/velorin SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/bin/velorin DESTINATION bin)

# The desktop's menu entry (also the "Open with" choice for the kinds of file
# the program takes), its icon in the theme's sizes, and the description
# software centres show.
set(velorin_app_id ${VELORIN_APP_ID})
set(velorin_desktop_dir ${CMAKE_SOURCE_DIR}/host/linux/desktop)
install(FILES ${velorin_desktop_dir}/${velorin_app_id}.desktop DESTINATION share/applications)
configure_file(${velorin_desktop_dir}/${velorin_app_id}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${velorin_app_id}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${velorin_app_id}.metainfo.xml DESTINATION share/metainfo)

# The app lock's PAM service: the user's login password, as at login. PAM
# reads it from lib/pam.d under the /usr prefix; elsewhere the program uses
# the system's login service.
install(FILES ${velorin_desktop_dir}/velorin.pam DESTINATION lib/pam.d RENAME velorin)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(velorin_icon_script ${CMAKE_SOURCE_DIR}/host/icon/make_icon.py)
set(velorin_icon_files "")
foreach(size 16 24 32 48 64 128 256)
  set(icon ${CMAKE_BINARY_DIR}/packaging/icons/${size}/${velorin_app_id}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}
    COMMAND Python3::Interpreter ${velorin_icon_script} --png ${size} ${icon}
    DEPENDS ${velorin_icon_script}
    COMMENT "Drawing the program's ${size}-pixel icon")
  list(APPEND velorin_icon_files ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(velorin_icons ALL DEPENDS ${velorin_icon_files})

set(CPACK_PACKAGE_NAME velorin)
set(CPACK_PACKAGE_VENDOR Velorin)
set(CPACK_PACKAGE_CONTACT "Velorin <support@${VELORIN_SERVER_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "End-to-end encrypted messenger linked to your phone")
set(CPACK_PACKAGE_DESCRIPTION
  "The desktop program of the messenger: it becomes a linked device of the account on the user's phone and sends and receives the same chats, end-to-end encrypted.")
set(CPACK_PACKAGE_VERSION ${VELORIN_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_VERSION ${VELORIN_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program and its app library are linked with give the
# dependencies (dpkg-shlibdeps). Found only at run time: the colour emoji
# font, which the texts name for their emoji (without it they are drawn in
# the text font's black and white), and a Secret Service for the keys.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
include(CPack)
