qp_test_suite(smtp_pool_tests
  ${CMAKE_CURRENT_LIST_DIR}/session_pool_test.cpp)
