# Result sets: the sender and the recipients' columns, the enhanced status
# code of a reply, the stand-in's rules for the result-set operations, and
# the hosts' table and JSON rows.
qp_test_suite(result_set_tests
  ${CMAKE_CURRENT_LIST_DIR}/result_set_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enhanced_status_code_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ods_result_sets_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_table_test.cpp)
target_link_libraries(result_set_tests PRIVATE host_call)

# xprun with a procedure library of the tests' own that sends a result set.
add_library(rows_fixture SHARED ${CMAKE_CURRENT_LIST_DIR}/rows_fixture.cpp)
target_link_libraries(rows_fixture PRIVATE qp_core opends60)
set_target_properties(rows_fixture PROPERTIES CXX_VISIBILITY_PRESET hidden)
if(WIN32)
  set_target_properties(rows_fixture PROPERTIES PREFIX "")
  set(QP_ROWS_PLATFORM windows)
else()
  set(QP_ROWS_PLATFORM linux)
endif()
qp_script_test(front.xprun_rows TIMEOUT 300
  ENVIRONMENT QP_PLATFORM=${QP_ROWS_PLATFORM} QP_BIN=${CMAKE_BINARY_DIR}/bin
              WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all PYTHONDONTWRITEBYTECODE=1
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/xprun_rows_test.py $<TARGET_FILE:rows_fixture>)
