qp_test_suite(oauth_units_tests
  ${CMAKE_CURRENT_LIST_DIR}/codecs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_response_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/token_response_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proxy_route_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/token_cache_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/token_grant_test.cpp)
