# Build helpers shared by the tests: guest programs and fixture plug-ins.
#
# Guest programs are MIPS assembly files. The first lines of a file carry a
# directive that says how to build it:
#   #guest ee elf 0x00100000     EE code linked into an ELF with .text at the address
#   #guest iop elf 0x00001000    IOP (R3000) code, likewise
#   #guest ee rom                EE code as a flat ROM image starting at 0xBFC00000
# Words after an elf address go to the linker (e.g. -Tdata=0x00120000 for a second segment).
# Products land in ${KORIM_GUEST_DIR}/<path below tests/guest>/<name>.elf or .bin.

set(KORIM_GUEST_DIR ${CMAKE_BINARY_DIR}/guest)
set(KORIM_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)
set(KORIM_MIPS_AS mipsel-linux-gnu-as)
set(KORIM_MIPS_LD mipsel-linux-gnu-ld)
set(KORIM_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)

if(NOT TARGET korim_guest_programs)
  add_custom_target(korim_guest_programs ALL)
endif()

# korim_guest_program(<source> <ee|iop> <elf|rom> [address [linker options...]])
function(korim_guest_program src arch kind)
  set(address "")
  set(ldextra ${ARGN})
  if(ldextra)
    list(POP_FRONT ldextra address)
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests/guest ${src})
  string(REGEX REPLACE "\\.s$" "" stem ${rel})
  get_filename_component(outdir ${KORIM_GUEST_DIR}/${stem} DIRECTORY)
  set(obj ${KORIM_GUEST_DIR}/${stem}.o)
  if(arch STREQUAL "ee")
    set(asflags -march=r5900 -mabi=eabi -EL)
    set(ldemul -m elf32ltsmip)
  elseif(arch STREQUAL "iop")
    set(asflags -march=r3000 -EL -mno-shared -call_nonpic)
    set(ldemul -m elf32ltsmip)
  else()
    message(FATAL_ERROR "${src}: unknown guest architecture '${arch}'")
  endif()
  if(kind STREQUAL "rom")
    set(address 0xBFC00000)
    set(elf ${KORIM_GUEST_DIR}/${stem}.rom.elf)
    set(out ${KORIM_GUEST_DIR}/${stem}.bin)
  elseif(kind STREQUAL "elf")
    if(NOT address)
      message(FATAL_ERROR "${src}: an elf guest program needs a .text address")
    endif()
    set(elf ${KORIM_GUEST_DIR}/${stem}.elf)
    set(out ${elf})
  else()
    message(FATAL_ERROR "${src}: unknown guest kind '${kind}'")
  endif()
  set(commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${KORIM_MIPS_AS} ${asflags} -o ${obj} ${src}
    COMMAND ${KORIM_MIPS_LD} ${ldemul} -N -Ttext=${address} ${ldextra} --entry=_start --no-warn-mismatch -o ${elf} ${obj})
  if(kind STREQUAL "rom")
    list(APPEND commands COMMAND ${KORIM_MIPS_OBJCOPY} -O binary -j .text -j .rodata -j .data ${elf} ${out})
  endif()
  add_custom_command(OUTPUT ${out} ${commands} DEPENDS ${src} VERBATIM
    COMMENT "Assembling guest program ${rel}")
  string(MAKE_C_IDENTIFIER "guest_${stem}" target)
  add_custom_target(${target} DEPENDS ${out})
  add_dependencies(korim_guest_programs ${target})
endfunction()

# Builds every tests/guest/**/*.s by its directive line.
function(korim_guest_programs_from_tree)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/guest/*.s)
  foreach(src ${sources})
    file(STRINGS ${src} directive REGEX "^#guest " LIMIT_COUNT 1)
    if(NOT directive)
      message(FATAL_ERROR "${src}: missing '#guest <ee|iop> <elf|rom> [address]' line")
    endif()
    string(REPLACE " " ";" words "${directive}")
    list(REMOVE_AT words 0)
    korim_guest_program(${src} ${words})
  endforeach()
endfunction()

# korim_fixture_plugin(<name> SOURCES ... [DEFINITIONS ...])
# A 32-bit shared library written to ${KORIM_PLUGIN_DIR}/<name>.so.
function(korim_fixture_plugin name)
  cmake_parse_arguments(FP "" "" "SOURCES;DEFINITIONS" ${ARGN})
  add_library(${name} MODULE ${FP_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" POSITION_INDEPENDENT_CODE ON
    LIBRARY_OUTPUT_DIRECTORY ${KORIM_PLUGIN_DIR})
  target_compile_options(${name} PRIVATE -fPIC)
  target_compile_definitions(${name} PRIVATE ${FP_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  if(NOT TARGET korim_fixture_plugins)
    add_custom_target(korim_fixture_plugins ALL)
  endif()
  add_dependencies(korim_fixture_plugins ${name})
endfunction()
