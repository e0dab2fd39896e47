# Every library is reached through an include root of its own that holds
# its folder and nothing else: a file that includes "lzh/lh5_decoder.hpp"
# compiles only when its target links korvane's codec. The root is a folder
# in the build tree with one link in it, back to the source folder, so the
# include paths stay the paths of the source tree.
function(korvane_include_root target path)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${path})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
