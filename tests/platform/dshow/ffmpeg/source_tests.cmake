# Tests of the source-side engines (demuxer, decoders, colour converter, frame-rate
# mapper, audio timeline, crafted inputs). Included from CMakeLists.txt.
tesvano_test(frame_rate_mapper_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_rate_mapper_test.cpp LIBS tesvano_dshow_ff)
tesvano_test(audio_timeline_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_timeline_test.cpp LIBS tesvano_dshow_ff)
tesvano_test(colour_converter_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/colour_converter_test.cpp LIBS tesvano_dshow_ff)
tesvano_test(demuxer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/demuxer_test.cpp LIBS tesvano_dshow_ff)
tesvano_test(source_decode_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/source_decode_test.cpp LIBS tesvano_dshow_ff)
tesvano_test(crafted_input_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/crafted_input_test.cpp LIBS tesvano_dshow_ff)
if(TESVANO_FUZZ)
  add_executable(demuxer_probe_fuzz ${CMAKE_CURRENT_LIST_DIR}/demuxer_probe_fuzz.cpp)
  target_compile_options(demuxer_probe_fuzz PRIVATE -fsanitize=fuzzer,address)
  target_link_options(demuxer_probe_fuzz PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(demuxer_probe_fuzz PRIVATE tesvano_dshow_ff)
endif()
