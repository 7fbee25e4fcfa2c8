# The Windows build: the platform layer's Windows forms, the portable shell core and their
# tests. The web view, the updater and the URL parser stand on Linux libraries and stay out.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# nlohmann-json is header only: its Debian headers serve the cross build too, without the
# rest of the host's include folder.
set(json_include "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${json_include}")
if(NOT EXISTS "${json_include}/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${json_include}/nlohmann" SYMBOLIC)
endif()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${json_include}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

find_package(Threads REQUIRED)
add_subdirectory(shell)
add_present_subdirectories(src/json src/data)
add_present_subdirectories(src/gamepad)

include(CTest)
if(BUILD_TESTING)
  # GoogleTest from the sources Debian ships with libgtest-dev, built for Windows.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
  add_subdirectory(tests/windows)
endif()
check_link_layers()
