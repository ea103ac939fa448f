# The hardening of an optimised build is Debian's: the compile and link
# flags that dpkg-buildflags gives a package (with every hardening feature
# on: stack protector, format checks, the C library's checked string and
# memory functions, PIE, read-only relocations bound at start), where it is
# installed; else the same set. What the project sets itself is left out of
# dpkg-buildflags' lists: the optimisation level, debugging information (a
# package's program is stripped) and the prefix maps, which the project
# gives for its own build folder.
set(latmesh_hardened_configs "Release,RelWithDebInfo,MinSizeRel")
find_program(LATMESH_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(LATMESH_DPKG_BUILDFLAGS)
if(LATMESH_DPKG_BUILDFLAGS)
  function(latmesh_dpkg_flags variable output)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${LATMESH_DPKG_BUILDFLAGS} --get ${variable}
                    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${text}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-f(file|debug|macro)-prefix-map=.*)$")
    set(${output} ${flags} PARENT_SCOPE)
  endfunction()
  latmesh_dpkg_flags(CPPFLAGS latmesh_cppflags)
  latmesh_dpkg_flags(CXXFLAGS latmesh_cxxflags)
  latmesh_dpkg_flags(LDFLAGS latmesh_ldflags)
  set(LATMESH_HARDENING_COMPILE ${latmesh_cppflags} ${latmesh_cxxflags})
  set(LATMESH_HARDENING_LINK ${latmesh_ldflags})
else()
  # What dpkg-buildflags gives on Debian 12, and PIE, which Debian's
  # compilers make by default: the same objects, so that a build made
  # before and one made after dpkg-dev is installed have the same bytes.
  # The installed program is linked as PIE (latmesh/CMakeLists.txt), the
  # static one is not.
  set(LATMESH_HARDENING_COMPILE -Wdate-time -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
      -Werror=format-security -fPIE)
  set(LATMESH_HARDENING_LINK -Wl,-z,relro -Wl,-z,now)
  set(LATMESH_HARDENING_PIE_LINK -pie)
endif()
foreach(flag IN LISTS LATMESH_HARDENING_COMPILE)
  add_compile_options($<$<CONFIG:${latmesh_hardened_configs}>:${flag}>)
endforeach()
foreach(flag IN LISTS LATMESH_HARDENING_LINK)
  add_link_options($<$<CONFIG:${latmesh_hardened_configs}>:${flag}>)
endforeach()
message(STATUS "Hardening of optimised builds: ${LATMESH_HARDENING_COMPILE} ${LATMESH_HARDENING_LINK}")
