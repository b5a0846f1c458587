# The output of a session: the socket that sends every write at once.
qp_test_suite(smtp_output_tests ${CMAKE_CURRENT_LIST_DIR}/send_delay_test.cpp)
if(WIN32)
  target_link_libraries(smtp_output_tests PRIVATE ws2_32)
endif()
