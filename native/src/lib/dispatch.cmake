# The command dispatcher, the run-time for command tasks, the tray and the window events.
# Included by this folder's CMakeLists.txt. The areas after this one (platform, credentials,
# mail, synchro) are added later, so their presence is tested when the build is generated,
# not here: an area that is not built leaves its command names declined. An area target must
# come with its commands.hpp (the definition, not the header, decides, so builds stay in step).
# The run-time alone, for the areas whose task bodies hand blocking jobs to its pool
# (#include "runtime.hpp"; norvel::runtime::spawn_blocking).
add_library(norvel_runtime STATIC ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp)
target_include_directories(norvel_runtime PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(norvel_runtime PUBLIC Threads::Threads PRIVATE norvel_warnings)

add_library(norvel_dispatch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/invoke_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_events.cpp
)
target_include_directories(norvel_dispatch PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${NORVEL_ROOT}/native/src
  ${NORVEL_ROOT}/native/shell/include)
target_link_libraries(norvel_dispatch
  PUBLIC norvel_platform norvel_runtime nlohmann_json::nlohmann_json Threads::Threads $<TARGET_NAME_IF_EXISTS:norvel_shell>
  PRIVATE norvel_warnings)
foreach(area IN ITEMS credentials mail synchro)
  string(TOUPPER ${area} AREA)
  set(lib norvel_${area})
  if(area STREQUAL "mail")
    set(lib norvel_mail_commands)  # the command bodies sit over the engine in their own target
  endif()
  target_link_libraries(norvel_dispatch PUBLIC $<TARGET_NAME_IF_EXISTS:${lib}>)
  target_compile_definitions(norvel_dispatch PRIVATE $<$<TARGET_EXISTS:${lib}>:NORVEL_HAS_${AREA}=1>)
endforeach()
