# The token request against the tests' own token endpoint and proxies, which
# endpoint_driver.py starts (with the test CA and the client keys it makes)
# around the whole program, on both platforms.
add_executable(oauth_endpoint_tests ${CMAKE_CURRENT_LIST_DIR}/endpoint_test.cpp)
target_link_libraries(oauth_endpoint_tests PRIVATE qp_core GTest::gtest GTest::gtest_main)
if(WIN32)
  target_link_libraries(oauth_endpoint_tests PRIVATE winhttp)
endif()
if(WIN32)
  set(QP_OAUTH_DRIVER_PLATFORM --windows ${QP_EMULATOR})
endif()
qp_script_test(oauth.endpoint TIMEOUT 300
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/endpoint_driver.py ${QP_OAUTH_DRIVER_PLATFORM}
          -- $<TARGET_FILE:oauth_endpoint_tests>)
