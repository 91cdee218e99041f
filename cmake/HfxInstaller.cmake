# hfx_add_installer(<target> MANIFEST <manifest.toml>
#                   [OUTPUT_NAME <name>] [OUTPUT_DIRECTORY <dir>]
#                   [EXCLUDE_FROM_ALL] [KEEP_SYMBOLS] [SIGN_KEY <name.key>])
#
# Builds the static installer <dir>/<name> from a patch manifest with
# `hfxgen build`, and adds the custom target <target> for it.  <name> defaults
# to <target>, <dir> to ${CMAKE_CURRENT_BINARY_DIR}/installers (not the binary
# directory itself: Ninja already uses <binary dir>/<target> as the name of
# the custom target).  The target's HFX_INSTALLER_FILE property holds the
# installer's path.  Installers are stripped of symbols and debug
# information unless KEEP_SYMBOLS is given.  SIGN_KEY signs the installer
# with a secret key from `hfxgen keygen` (readable by its owner only); the
# key is a dependency, so a new key re-signs.
#
# Works in the hfxinstaller tree (targets hfxgen and hfx_core) and in projects
# that did find_package(hfxinstaller) (hfxinstaller::hfxgen and
# hfxinstaller::hfx_core).
#
# Rebuilds: the manifest, hfxgen and the core library are plain dependencies.
# The files the manifest names (payload sources, readme_file,
# disclaimer_file) come from a depfile that hfxgen writes while it reads them,
# as a compiler does for headers (hfxgen copies payloads into the image
# itself, so no compiler ever sees them).  So editing a
# payload, or naming another one in the manifest, needs no CMake re-run.
include_guard(GLOBAL)

# Functions keep the policies of their definition: DEPFILE paths as CMake
# 3.20+ handles them (CMP0116), whatever the calling project asks for.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20...3.25)

# The generator and core targets to use, in this tree or from the package.
function(_hfx_installer_tools out_generator out_core out_in_tree)
  if(TARGET hfxgen AND TARGET hfx_core)
    get_target_property(imported hfx_core IMPORTED)
    if(NOT imported)
      set(${out_generator} hfxgen PARENT_SCOPE)
      set(${out_core} hfx_core PARENT_SCOPE)
      set(${out_in_tree} TRUE PARENT_SCOPE)
      return()
    endif()
  endif()
  if(TARGET hfxinstaller::hfxgen AND TARGET hfxinstaller::hfx_core)
    set(${out_generator} hfxinstaller::hfxgen PARENT_SCOPE)
    set(${out_core} hfxinstaller::hfx_core PARENT_SCOPE)
    set(${out_in_tree} FALSE PARENT_SCOPE)
    return()
  endif()
  message(FATAL_ERROR "hfx_add_installer: no hfxgen and installer core; use find_package(hfxinstaller)")
endfunction()

function(hfx_add_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 HFX "EXCLUDE_FROM_ALL;KEEP_SYMBOLS" "MANIFEST;OUTPUT_NAME;OUTPUT_DIRECTORY;SIGN_KEY" "")
  if(NOT HFX_MANIFEST)
    message(FATAL_ERROR "hfx_add_installer(${target}): MANIFEST is required")
  endif()
  if(HFX_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hfx_add_installer(${target}): unexpected arguments: ${HFX_UNPARSED_ARGUMENTS}")
  endif()
  _hfx_installer_tools(generator core in_tree)

  cmake_path(ABSOLUTE_PATH HFX_MANIFEST BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  set(name "${target}")
  if(HFX_OUTPUT_NAME)
    set(name "${HFX_OUTPUT_NAME}")
  endif()
  set(directory "${CMAKE_CURRENT_BINARY_DIR}/installers")
  if(HFX_OUTPUT_DIRECTORY)
    cmake_path(ABSOLUTE_PATH HFX_OUTPUT_DIRECTORY BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
               NORMALIZE OUTPUT_VARIABLE directory)
  endif()
  file(MAKE_DIRECTORY "${directory}")
  set(output "${directory}/${name}")
  set(depfile "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.hfxgen.d")

  # hfxgen links its stub with the project's compiler (and writes the data).
  set(launcher "")
  if(CMAKE_CXX_COMPILER)
    set(launcher "${CMAKE_COMMAND}" -E env "CXX=${CMAKE_CXX_COMPILER}")
  endif()
  set(include_dirs "$<TARGET_PROPERTY:${core},INTERFACE_INCLUDE_DIRECTORIES>")

  set(keep_symbols "")
  if(HFX_KEEP_SYMBOLS)
    set(keep_symbols --keep-symbols)
  endif()

  set(sign "")
  set(sign_key_file "")
  if(HFX_SIGN_KEY)
    cmake_path(ABSOLUTE_PATH HFX_SIGN_KEY BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    set(sign --sign "${HFX_SIGN_KEY}")
    set(sign_key_file "${HFX_SIGN_KEY}")
  endif()

  # The Makefile generators merge each new depfile into what they kept from
  # the earlier ones, so a payload that was renamed away would stay a missing
  # prerequisite and rebuild the installer every time; forgetting what they
  # kept once hfxgen has written a complete depfile makes them read it afresh.
  set(forget_old_dependencies "")
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(forget_old_dependencies COMMAND "${CMAKE_COMMAND}" -E rm -f
        "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/compiler_depend.internal")
  endif()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${launcher} "$<TARGET_FILE:${generator}>" build "${HFX_MANIFEST}" -o "${output}"
            --core-lib "$<TARGET_FILE:${core}>"
            "--include-dir;$<JOIN:${include_dirs},;--include-dir;>"
            --depfile "${depfile}" ${keep_symbols} ${sign}
    ${forget_old_dependencies}
    DEPENDS "${HFX_MANIFEST}" ${generator} ${core} "$<TARGET_FILE:${generator}>" "$<TARGET_FILE:${core}>"
            ${sign_key_file}
    DEPFILE "${depfile}"
    COMMENT "Building installer ${name}"
    COMMAND_EXPAND_LISTS
    VERBATIM)

  # A sanitized core cannot be linked statically: leave such installers to
  # explicit builds there.
  set(all ALL)
  if(HFX_EXCLUDE_FROM_ALL OR (in_tree AND HFX_SANITIZE))
    set(all "")
  endif()
  add_custom_target(${target} ${all} DEPENDS "${output}")
  set_target_properties(${target} PROPERTIES HFX_INSTALLER_FILE "${output}")
endfunction()

cmake_policy(POP)
