# Message code generated from proto/*.proto by our plugin (tools/protogen), added to
# jvq_common. Tests and benchmarks also get libprotobuf's own code for the same
# files (namespace quillon::msg) as an independent oracle.
find_package(Protobuf REQUIRED)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tools/protogen ${CMAKE_CURRENT_BINARY_DIR}/protogen)

get_filename_component(jvq_proto_dir ${CMAKE_CURRENT_LIST_DIR}/../proto ABSOLUTE)
set(jvq_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(jvq_protos peer_message rendezvous_message)

set(jvq_gen_srcs "")
foreach(p ${jvq_protos})
  set(out ${jvq_gen_dir}/jvq_common/msg/${p})
  add_custom_command(
    OUTPUT ${out}.hpp ${out}.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${jvq_gen_dir}
    COMMAND protobuf::protoc --plugin=protoc-gen-jvq=$<TARGET_FILE:jvq_protogen>
            --jvq_out=namespace=jvq_common.msg,include=jvq_common/msg:${jvq_gen_dir}
            -I${jvq_proto_dir} -I${Protobuf_INCLUDE_DIRS} ${jvq_proto_dir}/${p}.proto
    DEPENDS jvq_protogen ${jvq_proto_dir}/${p}.proto ${jvq_proto_dir}/jvq_options.proto
    VERBATIM)
  list(APPEND jvq_gen_srcs ${out}.cpp)
endforeach()
target_sources(jvq_common PRIVATE ${jvq_gen_srcs})
target_include_directories(jvq_common PUBLIC ${jvq_gen_dir})

if((QUILLON_TESTS OR QUILLON_BENCH) AND NOT QUILLON_FUZZ)
  set(oracle_dir ${CMAKE_CURRENT_BINARY_DIR}/oracle)
  set(oracle_srcs "")
  foreach(p jvq_options ${jvq_protos})
    list(APPEND oracle_srcs ${oracle_dir}/${p}.pb.cc)
    add_custom_command(
      OUTPUT ${oracle_dir}/${p}.pb.h ${oracle_dir}/${p}.pb.cc
      COMMAND ${CMAKE_COMMAND} -E make_directory ${oracle_dir}
      COMMAND protobuf::protoc --cpp_out=${oracle_dir} -I${jvq_proto_dir} -I${Protobuf_INCLUDE_DIRS}
              ${jvq_proto_dir}/${p}.proto
      DEPENDS ${jvq_proto_dir}/${p}.proto
      VERBATIM)
  endforeach()
  add_library(jvq_common_oracle STATIC ${oracle_srcs})
  target_include_directories(jvq_common_oracle PUBLIC ${oracle_dir})
  target_link_libraries(jvq_common_oracle PUBLIC protobuf::libprotobuf)
  # The oracle only checks what our own code encodes: no need to optimise it.
  target_compile_options(jvq_common_oracle PRIVATE -O0)
  foreach(t jvq_common_tests peer_message_bench)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE jvq_common_oracle)
    endif()
  endforeach()
  if(TARGET jvq_common_tests)
    quillon_source_path_define(jvq_common_tests JVQ_PROTO_DIR ${jvq_proto_dir})
    target_compile_definitions(jvq_common_tests PRIVATE JVQ_PROTOBUF_INCLUDE="${Protobuf_INCLUDE_DIRS}")
  endif()
endif()
