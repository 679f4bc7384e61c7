# Which target may link which: the table of docs/architecture.md, checked at
# configure time so that the folders' layering cannot drift from the build.
# A target outside the table is not checked (tests and benchmarks link what
# they exercise).
set(kodrik_layers
  "kodrik_protocol="
  "firmware_image=kodrik_protocol"
  "kodrik_platform_bus=kodrik_protocol"
  "kodrik_host=kodrik_protocol,kodrik_platform_bus,firmware_image,PkgConfig::LIBUSB"
  "sim_mcs51=kodrik_protocol"
  "sim_an21xx=sim_mcs51,kodrik_protocol"
  "sim_xc9572xl="
  "sim_board=sim_an21xx,sim_xc9572xl,firmware_image"
  "sim_host=sim_board,kodrik_platform_bus"
  "vboard_chip_commands=sim_xc9572xl"
  "kodrik-vboard=sim_an21xx,sim_mcs51,vboard_chip_commands"
  "kodrik=kodrik_host,sim_host")

function(kodrik_check_layering)
  foreach(row IN LISTS kodrik_layers)
    string(REPLACE "=" ";" parts "${row}")
    list(GET parts 0 target)
    list(LENGTH parts count)
    set(allowed "")
    if(count GREATER 1)
      list(GET parts 1 allowed)
      string(REPLACE "," ";" allowed "${allowed}")
    endif()
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(usage ${target} INTERFACE_LINK_LIBRARIES)
    if(usage)
      list(APPEND links ${usage})
    endif()
    foreach(link IN LISTS links)
      # A static library's private links show as $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      # Links made from another folder's CMakeLists carry a scope marker.
      if(link MATCHES "^::@")
        continue()
      endif()
      if(NOT link IN_LIST allowed)
        message(FATAL_ERROR "${target} links ${link}, which its layer may not use (docs/architecture.md)")
      endif()
    endforeach()
  endforeach()
endfunction()
