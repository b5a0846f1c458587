# The message composition: message object, header rendering, serialisation,
# text parts and file attachments, written to files through OverlappedWrite.
qp_test_suite(composition_tests
  ${CMAKE_CURRENT_LIST_DIR}/message_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header_render_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_id_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serialization_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_part_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_attachment_test.cpp)

# Writes composed messages to files for the Python tests (tests/e2e/compose_*_test.py).
add_executable(qp_compose_tool ${CMAKE_CURRENT_LIST_DIR}/compose_tool.cpp)
target_link_libraries(qp_compose_tool PRIVATE qp_core)
