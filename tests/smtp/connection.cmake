qp_test_suite(smtp_connection_tests
  ${CMAKE_CURRENT_LIST_DIR}/connection_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection_timeout_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_address_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_reply_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_number_test.cpp)
