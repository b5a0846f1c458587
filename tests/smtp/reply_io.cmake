# Commands formatted into bounded buffers, and replies read over a socket
# against the scripted peer.
qp_test_suite(smtp_reply_io_tests
  ${CMAKE_CURRENT_LIST_DIR}/reply_io_socket_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_command_test.cpp)
