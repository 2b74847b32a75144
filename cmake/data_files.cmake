# The signature-name files that the program needs beside itself: each is packed from its
# readable source in data/ by vexmor-sigpack, then copied next to the built program so that
# ./build/vexmor finds it, and installed into the shared data folder that the program searches.

add_executable(vexmor-sigpack ${CMAKE_SOURCE_DIR}/tools/sigpack.cpp)
target_link_libraries(vexmor-sigpack PRIVATE vexmor_lib)

set(VEXMOR_SIGNAME_KINDS qxv irc wsm)
set(VEXMOR_DATA_DIR ${CMAKE_CURRENT_BINARY_DIR}/data)
set(VEXMOR_DATA_FILES)
foreach(kind IN LISTS VEXMOR_SIGNAME_KINDS)
  set(source ${CMAKE_SOURCE_DIR}/data/sorvane.${kind}.src)
  set(packed ${VEXMOR_DATA_DIR}/sorvane.${kind})
  add_custom_command(
    OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEXMOR_DATA_DIR}
    COMMAND vexmor-sigpack ${source} ${packed}
    COMMAND ${CMAKE_COMMAND} -E copy ${packed} $<TARGET_FILE_DIR:vexmor>/sorvane.${kind}
    DEPENDS vexmor-sigpack ${source}
    COMMENT "Packing sorvane.${kind}"
    VERBATIM)
  list(APPEND VEXMOR_DATA_FILES ${packed})
endforeach()

add_custom_target(vexmor-data ALL DEPENDS ${VEXMOR_DATA_FILES})
add_dependencies(vexmor vexmor-data)

install(FILES ${VEXMOR_DATA_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/vexmor)
