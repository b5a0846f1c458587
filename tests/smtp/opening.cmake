# The secure opening against the scripted peer: the refusals that end a
# session before TLS is up or before AUTH starts, and the AUTH dialogue of
# each mechanism, byte for byte.
qp_test_suite(smtp_opening_tests
  ${CMAKE_CURRENT_LIST_DIR}/secure_opening_test.cpp)
