# brassvale_add_build_tool(name variable)
#
# A program of tools/<name> that runs during the build, as the target <name>; `variable` is set to its
# path. A cross build makes it for the build machine, configuring its folder as a project of its own.
function(brassvale_add_build_tool name variable)
  if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(path ${PROJECT_BINARY_DIR}/${name}/${name})
    ExternalProject_Add(${name}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/${name}
      BINARY_DIR ${PROJECT_BINARY_DIR}/${name}
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${path}
      INSTALL_COMMAND "")
  else()
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/${name} ${PROJECT_BINARY_DIR}/${name})
    set(path ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
  endif()
  set(${variable} ${path} PARENT_SCOPE)
endfunction()
