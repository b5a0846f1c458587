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
if(WIN32)
  set(QP_NETNS_PLATFORM windows)
else()
  set(QP_NETNS_PLATFORM linux)
endif()
qp_script_test(smtp.host_addresses_in_network_namespace TIMEOUT 300 SKIP_RETURN_CODE 77
  ENVIRONMENT WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all PYTHONDONTWRITEBYTECODE=1
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/e2e/host_addresses_in_netns.py
          $<TARGET_FILE:smtp_connection_tests> ${QP_NETNS_PLATFORM})
