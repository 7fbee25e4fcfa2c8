# Runs at install time, after the bin link: writes the desktop entry for the prefix being
# installed into. GLIMRA_DESKTOP_* are set by install_layout.cmake.
set(program "${CMAKE_INSTALL_PREFIX}/bin/glimra")
if(program MATCHES "[\t\r\n]")
  message(FATAL_ERROR "a desktop entry cannot name a program whose path holds a tab or a line break: ${program}")
endif()
# Exec as one quoted argument: inside the quotes a backslash, double quote, backquote and
# dollar sign take a backslash; the value's own escapes then double every backslash; a
# percent sign is doubled, as it would start a field code.
string(REPLACE "\\" "\\\\" exec "${program}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")

set(entry_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${GLIMRA_DESKTOP_ID}.desktop")
message(STATUS "Installing: ${entry_file}")
file(WRITE "${entry_file}" "[Desktop Entry]
Type=Application
Version=1.4
Name=${GLIMRA_DESKTOP_NAME}
Comment=${GLIMRA_DESKTOP_COMMENT}
Exec=\"${exec}\"
Icon=${GLIMRA_DESKTOP_ID}
Terminal=false
StartupNotify=true
StartupWMClass=${GLIMRA_DESKTOP_WM_CLASS}
Categories=Game;
")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry_file}")
