# The Dockerfile templates are plain files under src/detect/templates; a build step turns them
# into a generated source of kestcore, rebuilt whenever a template changes.
file(GLOB KEST_DOCKERFILE_TEMPLATES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/detect/templates/*.Dockerfile)
set(KEST_TEMPLATES_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/detect/embedded_templates_data.cpp)
add_custom_command(
  OUTPUT ${KEST_TEMPLATES_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/src/detect/templates
          -DOUTPUT=${KEST_TEMPLATES_SOURCE} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_templates.cmake
  DEPENDS ${KEST_DOCKERFILE_TEMPLATES} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_templates.cmake
  COMMENT "Embedding the Dockerfile templates"
  VERBATIM)
target_sources(kestcore PRIVATE ${KEST_TEMPLATES_SOURCE})
