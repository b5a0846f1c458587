qp_test_suite(smtp_connection_tests
  ${CMAKE_CURRENT_LIST_DIR}/connection_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection_timeout_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helo_name_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_address_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_reply_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_number_test.cpp)
if(NOT WIN32)
  qp_script_test(smtp.helo_name_in_uts_namespace TIMEOUT 120 SKIP_RETURN_CODE 77
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/helo_in_uts.sh $<TARGET_FILE:smtp_connection_tests>)
endif()
