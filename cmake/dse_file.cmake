# The DOS signature extension file: copied next to the program, so that a run from the build
# folder finds it, and installed with the other data files.
set(VEXMOR_DSE_SOURCE ${CMAKE_SOURCE_DIR}/data/sorvane.dse)

add_custom_target(vexmor_dse_file
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VEXMOR_DSE_SOURCE}
          $<TARGET_FILE_DIR:vexmor>/sorvane.dse
  DEPENDS ${VEXMOR_DSE_SOURCE}
  COMMENT "Copying sorvane.dse next to the program"
  VERBATIM)
add_dependencies(vexmor vexmor_dse_file)

install(FILES ${VEXMOR_DSE_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/vexmor)
