# Embedding of front-end files: asset_pack compresses a folder with brotli into a generated C++
# source that defines embedded_asset_table(); each table is its own static library, and an
# executable links exactly one of them. The front end itself is built with its own tooling (npm,
# Vite) into the build folder when ui/package.json exists.
add_executable(asset_pack "${CMAKE_SOURCE_DIR}/cmake/asset_pack/asset_pack.cpp"
    "${CMAKE_SOURCE_DIR}/src/app/assets.cpp")
target_include_directories(asset_pack PRIVATE "${CMAKE_SOURCE_DIR}/src")
target_link_libraries(asset_pack PRIVATE PkgConfig::BROTLI quillet_warnings)

# quillet_embed_assets(<target> <input folder> [DEPENDS <files>...])
function(quillet_embed_assets target input_dir)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    set(generated "${CMAKE_BINARY_DIR}/generated/${target}.cpp")
    set(stamp "${CMAKE_BINARY_DIR}/generated/${target}.stamp")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
    # The packer rewrites the source only when it changes; with the stamp as the output, an
    # unchanged front end recompiles nothing.
    add_custom_command(OUTPUT "${stamp}" BYPRODUCTS "${generated}"
        COMMAND asset_pack "${input_dir}" "${generated}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS asset_pack ${ARG_DEPENDS}
        COMMENT "Packing the embedded files of ${input_dir}")
    add_library(${target} STATIC "${generated}")
    add_custom_target(${target}_pack DEPENDS "${stamp}")
    add_dependencies(${target} ${target}_pack)
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src")
endfunction()

set(QUILLET_UI_DIR "${CMAKE_SOURCE_DIR}/ui")
if(EXISTS "${QUILLET_UI_DIR}/package.json")
    file(GLOB_RECURSE QUILLET_UI_INPUTS CONFIGURE_DEPENDS "${QUILLET_UI_DIR}/src/*"
        "${QUILLET_UI_DIR}/public/*")
    foreach(file index.html help.html package.json package-lock.json vite.config.ts tsconfig.json
            tsconfig.app.json tsconfig.node.json)
        if(EXISTS "${QUILLET_UI_DIR}/${file}")
            list(APPEND QUILLET_UI_INPUTS "${QUILLET_UI_DIR}/${file}")
        endif()
    endforeach()
    set(QUILLET_UI_DIST "${CMAKE_BINARY_DIR}/ui-dist")
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/ui-dist.stamp"
        COMMAND sh -c "test -d node_modules || npm ci --no-audit --no-fund"
        COMMAND npm run build -- --outDir "${QUILLET_UI_DIST}" --emptyOutDir
        COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/ui-dist.stamp"
        WORKING_DIRECTORY "${QUILLET_UI_DIR}"
        DEPENDS ${QUILLET_UI_INPUTS}
        COMMENT "Building the front end"
        VERBATIM)
    quillet_embed_assets(quillet_ui_assets "${QUILLET_UI_DIST}"
        DEPENDS "${CMAKE_BINARY_DIR}/ui-dist.stamp")
else()
    # No front end in this checkout: the table is empty and every request fails.
    quillet_embed_assets(quillet_ui_assets "${CMAKE_BINARY_DIR}/ui-dist-absent")
endif()
