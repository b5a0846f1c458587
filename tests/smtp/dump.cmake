# The message dump: the file's bytes with and without the sender and recipient
# lines, its replacement of an older file, and the paths it cannot write.
qp_test_suite(smtp_dump_tests
  ${CMAKE_CURRENT_LIST_DIR}/dump_test.cpp)
