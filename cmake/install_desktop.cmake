# The desktop's application list: a freedesktop.org desktop entry that starts the program
# through the bin link, and the bundle's PNG icons in the hicolor theme at their pixel sizes.
# Both live under share/, outside lib/glimra, so an update leaves them as they are.
file(READ "${GLIMRA_CONTEXT_DIR}/app.json" glimra_app_json)
string(JSON glimra_identifier GET "${glimra_app_json}" identifier)
string(JSON glimra_product_name GET "${glimra_app_json}" productName)
string(JSON glimra_description GET "${glimra_app_json}" description)

string(JSON glimra_icon_count LENGTH "${glimra_app_json}" bundleIcons)
math(EXPR glimra_icon_last "${glimra_icon_count} - 1")
foreach(index RANGE ${glimra_icon_last})
  string(JSON icon GET "${glimra_app_json}" bundleIcons ${index})
  if(NOT icon MATCHES "\\.png$")
    continue()  # the .ico is the Windows program's
  endif()
  cmake_path(ABSOLUTE_PATH icon BASE_DIRECTORY "${GLIMRA_CONTEXT_DIR}" NORMALIZE)
  # The theme folder is named by the picture's size, read from the PNG header.
  file(READ "${icon}" header OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${header}" 0 8 width_hex)
  string(SUBSTRING "${header}" 8 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  install(FILES "${icon}" DESTINATION "share/icons/hicolor/${width}x${height}/apps" RENAME "${glimra_identifier}.png")
endforeach()

# The windows' class, by which the desktop matches them to the entry: GTK makes it from the
# program's name with its first letter in capitals.
set(program_name "glimra")  # the program file's and the bin link's name
string(SUBSTRING "${program_name}" 0 1 first)
string(SUBSTRING "${program_name}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(glimra_wm_class "${first}${rest}")

# The entry names the prefix, which `cmake --install --prefix` may change: written at install time.
install(CODE "
  set(GLIMRA_DESKTOP_ID \"${glimra_identifier}\")
  set(GLIMRA_DESKTOP_NAME \"${glimra_product_name}\")
  set(GLIMRA_DESKTOP_COMMENT \"${glimra_description}\")
  set(GLIMRA_DESKTOP_WM_CLASS \"${glimra_wm_class}\")")
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/install_desktop_entry.cmake")
