# The front end: message texts, the call context, the parameter intake, lists,
# the message file, the procedure's steps and the file checks.
qp_test_suite(front_tests
  ${CMAKE_CURRENT_LIST_DIR}/message_format_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xp_context_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/intake_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_tokens_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recipients_and_attachments_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/procedure_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_checks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/security_settings_test.cpp)
