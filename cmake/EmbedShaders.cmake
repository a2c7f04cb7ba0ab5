# Turns every .vsh/.fsh file of a folder into constant data compiled into the program: one
# zero-terminated byte array per text, and a table of (name, data, length) that the shader
# library registers. Bytes are copied exactly (some texts end their lines with CR LF).
function(kapp_embed_shaders out_var shader_dir)
  file(GLOB shader_files CONFIGURE_DEPENDS "${shader_dir}/*.vsh" "${shader_dir}/*.fsh")
  list(SORT shader_files)
  set(out "${CMAKE_BINARY_DIR}/generated/EmbeddedShaderTexts.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DDIR=${shader_dir}
            -P "${CMAKE_SOURCE_DIR}/cmake/EmbedShadersScript.cmake"
    DEPENDS ${shader_files} "${CMAKE_SOURCE_DIR}/cmake/EmbedShadersScript.cmake"
    COMMENT "Embedding shader texts"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
