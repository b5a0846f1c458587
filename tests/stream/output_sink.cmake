# The sink that gathers a message's pieces into large writes.
qp_test_suite(stream_output_sink_tests ${CMAKE_CURRENT_LIST_DIR}/output_sink_test.cpp)
