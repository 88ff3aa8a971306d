# The command dispatcher, the run-time for command tasks, the tray and the window events.
# Included by this folder's CMakeLists.txt. The areas whose command bodies the table names
# (platform, credentials, mail, synchro) are added after this folder; CMake resolves their
# targets when the build is generated.
add_library(norvel_dispatch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/invoke_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_events.cpp
)
target_include_directories(norvel_dispatch PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${NORVEL_ROOT}/native/src
  ${NORVEL_ROOT}/native/shell/include)
target_link_libraries(norvel_dispatch
  PUBLIC norvel_platform norvel_shell norvel_credentials norvel_mail_commands norvel_synchro
    nlohmann_json::nlohmann_json Threads::Threads
  PRIVATE norvel_warnings)
