# The message composition: message object, header rendering, serialisation,
# text parts and file attachments, written to files through OverlappedWrite.
qp_test_suite(composition_tests
  composition_support.cpp
  message_test.cpp
  header_render_test.cpp
  message_id_test.cpp
  serialization_test.cpp
  text_part_test.cpp
  file_attachment_test.cpp)

# Writes composed messages to files for the Python tests (tests/e2e/compose_*_test.py).
add_executable(qp_compose_tool compose_tool.cpp)
target_link_libraries(qp_compose_tool PRIVATE qp_core)
