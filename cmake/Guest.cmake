# Builds our own programs for the console with the PowerPC cross compiler.

find_program(GUEST_COMPILER powerpc-linux-gnu-gcc REQUIRED)
find_program(GUEST_ARCHIVER powerpc-linux-gnu-ar REQUIRED)
find_program(GUEST_QEMU qemu-ppc REQUIRED)

set(GUEST_SOURCE_DIR ${PROJECT_SOURCE_DIR}/guest)
set(GUEST_OUTPUT_DIR ${PROJECT_BINARY_DIR}/guest)
set(GUEST_RUNTIME ${GUEST_OUTPUT_DIR}/libruntime.a)
set(GUEST_QEMU_UART ${GUEST_OUTPUT_DIR}/qemu_uart.o)
set(GUEST_QEMU_CPU 750cl)
set(GUEST_APPLOADER ${GUEST_OUTPUT_DIR}/apploader.elf)
set(GUEST_COMPILE_OPTIONS
    -mcpu=750 -Wa,-m750cl -Wa,-mregnames -msdata=none -G0 -O2 -g -Wall -Wextra -ffreestanding
    -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables -fno-math-errno
    -I${GUEST_SOURCE_DIR})
set(GUEST_LINK_OPTIONS
    -nostdlib -static -no-pie -Wl,--build-id=none,--no-warn-rwx-segments,-z,noexecstack)
if(BRASSVALE_WARNINGS_AS_ERRORS)
  list(APPEND GUEST_COMPILE_OPTIONS -Werror)
endif()

# Compiles C and assembler files and returns the objects' paths in `result`.
function(brassvale_compile_guest result name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;OPTIONS")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name}.objects)
  file(MAKE_DIRECTORY ${folder})
  set(objects)
  foreach(source IN LISTS arg_SOURCES)
    cmake_path(ABSOLUTE_PATH source)
    cmake_path(GET source FILENAME file)
    set(object ${folder}/${file}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${GUEST_COMPILER} ${GUEST_COMPILE_OPTIONS} ${arg_OPTIONS}
              -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source} DEPFILE ${object}.d
      COMMENT "Building guest object ${name}/${file}" VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${result} ${objects} PARENT_SCOPE)
endfunction()

# brassvale_add_guest_program(name SOURCES ... [OPTIONS ...] [QEMU] [QEMU_OUTPUT]
#                             [DISC_ID id [DISC_TITLE title] [DISC_FILES name-on-disc=path ...]])
#
# The target guest_<name> makes <name>.elf and <name>.dol in the build's guest folder and, with a
# DISC_ID, the bootable image <name>.iso. A program that needs no hardware but the UART can ask for
# QEMU: <name>.qemu is the same code at the same addresses, as a Linux program for qemu-ppc.
# QEMU_OUTPUT also keeps what it prints there in <name>.qemu.txt, as a judge for both hosts' tests.
function(brassvale_add_guest_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QEMU;QEMU_OUTPUT" "DISC_ID;DISC_TITLE" "SOURCES;OPTIONS;DISC_FILES")
  set(stem ${GUEST_OUTPUT_DIR}/${name})
  set(script ${GUEST_SOURCE_DIR}/runtime/program.ld)
  set(packer ${PROJECT_SOURCE_DIR}/tools/discpack.py)
  brassvale_compile_guest(objects ${name} SOURCES ${arg_SOURCES} OPTIONS ${arg_OPTIONS})

  set(outputs ${stem}.elf ${stem}.dol)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${GUEST_COMPILER} ${GUEST_LINK_OPTIONS} -T ${script} ${objects} ${GUEST_RUNTIME} -lgcc
            -o ${stem}.elf
    COMMAND ${Python3_EXECUTABLE} ${packer} dol ${stem}.elf ${stem}.dol
    DEPENDS ${objects} ${GUEST_RUNTIME} ${script} ${packer}
    COMMENT "Linking guest program ${name}" VERBATIM)

  if(arg_QEMU OR arg_QEMU_OUTPUT)
    # Code that shared a page with data could not be executed.
    set(data_apart -Wl,-Tdata=0x80100000)
    set(ram_script ${GUEST_SOURCE_DIR}/runtime/qemu.ld)
    add_custom_command(OUTPUT ${stem}.qemu
      COMMAND ${GUEST_COMPILER} ${GUEST_LINK_OPTIONS} -T ${script} -T ${ram_script} ${data_apart}
              ${objects} ${GUEST_QEMU_UART} ${GUEST_RUNTIME} -lgcc -o ${stem}.qemu
      DEPENDS ${objects} ${GUEST_QEMU_UART} ${GUEST_RUNTIME} ${script} ${ram_script}
      COMMENT "Linking guest program ${name} for qemu-ppc" VERBATIM)
    list(APPEND outputs ${stem}.qemu)
  endif()

  if(arg_QEMU_OUTPUT)
    add_custom_command(OUTPUT ${stem}.qemu.txt
      COMMAND ${GUEST_QEMU} -cpu ${GUEST_QEMU_CPU} ${stem}.qemu > ${stem}.qemu.txt
      DEPENDS ${stem}.qemu
      COMMENT "Running guest program ${name} under qemu-ppc" VERBATIM)
    list(APPEND outputs ${stem}.qemu.txt)
  endif()

  if(arg_DISC_ID)
    if(NOT arg_DISC_TITLE)
      set(arg_DISC_TITLE ${name})
    endif()
    list(TRANSFORM arg_DISC_FILES REPLACE "^[^=]*=" "" OUTPUT_VARIABLE contents)
    add_custom_command(OUTPUT ${stem}.iso
      COMMAND ${Python3_EXECUTABLE} ${packer} disc ${stem}.iso ${arg_DISC_FILES} --id ${arg_DISC_ID}
              --title ${arg_DISC_TITLE} --apploader ${GUEST_APPLOADER} --dol ${stem}.dol
      DEPENDS ${stem}.dol ${GUEST_APPLOADER} ${contents} ${packer}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      COMMENT "Packing guest disc ${name}" VERBATIM)
    list(APPEND outputs ${stem}.iso)
  endif()

  add_custom_target(guest_${name} ALL DEPENDS ${outputs})
  add_dependencies(guest_${name} guest_runtime guest_apploader)
endfunction()
