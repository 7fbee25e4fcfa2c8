# The installed tree: the program, its backend module and the module's web-process
# extension in one folder, <prefix>/lib/glimra, which an update replaces as a whole;
# <prefix>/bin/glimra points into it. The program finds its module beside its own file.
set(GLIMRA_APP_FOLDER "lib/glimra")
if(TARGET glimra)
  install(TARGETS glimra RUNTIME DESTINATION "${GLIMRA_APP_FOLDER}")
endif()
if(TARGET shell_gtk_module)
  install(TARGETS shell_gtk_module LIBRARY DESTINATION "${GLIMRA_APP_FOLDER}")
  install(TARGETS shell_webext LIBRARY DESTINATION "${GLIMRA_APP_FOLDER}/webext")
endif()
if(TARGET glimra)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"../${GLIMRA_APP_FOLDER}/glimra\" \"\${bin}/glimra\" SYMBOLIC)
    message(STATUS \"Linking: \${bin}/glimra\")")
endif()
