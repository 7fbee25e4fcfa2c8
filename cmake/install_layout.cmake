# The installed tree: the program, its backend module and the module's web-process
# extension in one folder, <prefix>/lib/glimra, which an update replaces as a whole;
# <prefix>/bin/glimra points into it. The program finds its module beside its own file.
# Only a tree that holds the file installed-tree is updated (shell/updater/README.md).
# The desktop entry and the icons go under <prefix>/share (install_desktop.cmake).
set(GLIMRA_APP_FOLDER "lib/glimra")
if(TARGET glimra)
  install(TARGETS glimra RUNTIME DESTINATION "${GLIMRA_APP_FOLDER}")
endif()
if(TARGET shell_gtk_module)
  install(TARGETS shell_gtk_module LIBRARY DESTINATION "${GLIMRA_APP_FOLDER}")
  install(TARGETS shell_webext LIBRARY DESTINATION "${GLIMRA_APP_FOLDER}/webext")
endif()
if(TARGET glimra)
  # The mark of a tree that an install made: the updater replaces no other folder.
  set(glimra_installed_mark "${CMAKE_BINARY_DIR}/installed-tree")
  file(WRITE "${glimra_installed_mark}"
       "Made by cmake --install. The launcher's updates replace this folder as a whole.\n")
  install(FILES "${glimra_installed_mark}" DESTINATION "${GLIMRA_APP_FOLDER}")
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"../${GLIMRA_APP_FOLDER}/glimra\" \"\${bin}/glimra\" SYMBOLIC)
    message(STATUS \"Linking: \${bin}/glimra\")")
  include("${CMAKE_CURRENT_LIST_DIR}/install_desktop.cmake")
endif()
