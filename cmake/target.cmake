# How code for the ARM side is compiled and linked.
enable_language(ASM)

set(machine_options
    -march=armv7-a -marm -mfloat-abi=soft -fno-short-enums
    -mno-unaligned-access # they fault while the MMU is off, and outside the cacheable window
    -fpie -fvisibility=hidden)

set(cxx_options
    -ffreestanding -fno-exceptions -fno-rtti -Wconversion
    -Os -ffunction-sections -fdata-sections
    -fno-move-loop-invariants -fno-tree-ch) # -Os leaves these on, and here they only add bytes

add_compile_options(${machine_options} -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.
    "$<$<COMPILE_LANGUAGE:CXX>:${cxx_options}>"
    "$<$<COMPILE_LANGUAGE:ASM>:-Wa,--fatal-warnings>")
add_compile_definitions(_POSIX_C_SOURCE=200809L) # for strnlen

# No libgcc: the one that these options select is Thumb code.
add_link_options(${machine_options} -nostdlib LINKER:--gc-sections,--fatal-warnings,-z,noexecstack)

# A static library from Debian's armel port, unpacked into the build tree when first needed.
function(add_armel_library name)
    set(root ${PROJECT_BINARY_DIR}/armel/${name})
    set(archive ${root}/usr/lib/arm-linux-gnueabi/${name}.a)
    add_custom_command(OUTPUT ${archive}
        COMMAND ${PROJECT_SOURCE_DIR}/tools/fetch-armel ${name}-dev ${root}
        VERBATIM)
    add_custom_target(fetch_${name} DEPENDS ${archive})
    add_library(${name} INTERFACE)
    add_dependencies(${name} fetch_${name})
    target_include_directories(${name} SYSTEM INTERFACE ${root}/usr/include)
    target_link_libraries(${name} INTERFACE ${archive})
endfunction()

add_armel_library(libfdt)

# NAME.bin: a small program that runs wherever it is put, from its first byte.
function(add_raw_program name)
    set(script ${PROJECT_SOURCE_DIR}/examples/raw_program.ld)
    add_executable(${name} ${ARGN})
    target_link_options(${name} PRIVATE -T ${script} LINKER:--no-warn-rwx-segments)
    set_target_properties(${name} PROPERTIES SUFFIX .elf LINK_DEPENDS ${script}
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${PROJECT_BINARY_DIR}/${name}.bin
        BYPRODUCTS ${PROJECT_BINARY_DIR}/${name}.bin
        VERBATIM)
endfunction()
