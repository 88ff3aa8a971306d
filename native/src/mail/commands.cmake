# norvel_mail_commands: SMTP sending with the Sent copy, the message builder, the wire records
# and the mail command bodies, over the IMAP engine (norvel_mail). They need the credential
# layout (passwords), the chosen-path check (attachments), the run-time's blocking pool and the
# shell's channel.
add_library(norvel_mail_commands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/message_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/smtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/send.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/wire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/commands.cpp)
target_include_directories(norvel_mail_commands PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(norvel_mail_commands
  PUBLIC norvel_mail norvel_shell norvel_credentials norvel_platform nlohmann_json::nlohmann_json
  PRIVATE norvel_warnings PkgConfig::GMIME OpenSSL::Crypto)
