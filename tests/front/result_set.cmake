# Result sets: the sender and the recipients' columns, the enhanced status
# code of a reply, the stand-in's rules for the result-set operations, and
# the hosts' table and JSON rows.
qp_test_suite(result_set_tests
  ${CMAKE_CURRENT_LIST_DIR}/result_set_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enhanced_status_code_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ods_result_sets_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_table_test.cpp)
target_link_libraries(result_set_tests PRIVATE host_call)
