# Overlapped transfers on a file and on a socket against the scripted peer.
qp_test_suite(stream_overlapped_transfer_tests
  ${CMAKE_CURRENT_LIST_DIR}/overlapped_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlapped_socket_test.cpp)
