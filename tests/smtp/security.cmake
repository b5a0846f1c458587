qp_test_suite(smtp_security_tests
  ${CMAKE_CURRENT_LIST_DIR}/server_capabilities_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sasl_mechanisms_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_filter_test.cpp)
