# The mail transaction against the scripted peer: the exact client bytes of
# whole transactions, the refusals with their RSET rules, the overrides, and
# the ways out that say nothing more to the server.
qp_test_suite(smtp_transaction_tests
  ${CMAKE_CURRENT_LIST_DIR}/transaction_test.cpp)
