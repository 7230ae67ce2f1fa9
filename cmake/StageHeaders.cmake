# Stages the public headers as an application includes them, under one
# prefix: DST/talightlobe/<the source tree's path>, each header's includes of
# the project's own headers written as <talightlobe/...>. The build's own
# sources include the source tree as it is; the staged tree is what the
# install puts under include/ and what the example application compiles
# against in the build, so both see exactly the installed form.
#
#   cmake -DSRC=<source root> -DDST=<folder> -DSTAMP=<file> -P StageHeaders.cmake
#
# A staged file is written only when its text changes, so an unchanged
# header does not rebuild what includes it; a header gone from the source
# tree leaves the staged tree too.
set(DIRS host module lobe control lightmap)
set(staged "")
foreach(dir ${DIRS})
  file(GLOB_RECURSE headers RELATIVE ${SRC} ${SRC}/${dir}/*.h)
  foreach(header ${headers})
    if(header MATCHES "/Implementation/")
      continue()
    endif()
    file(READ ${SRC}/${header} text)
    string(REGEX REPLACE "#include \"((host|module|lobe|control|lightmap)/[^\"]+)\"" "#include <talightlobe/\\1>"
           text "${text}")
    set(out ${DST}/talightlobe/${header})
    set(old "")
    if(EXISTS ${out})
      file(READ ${out} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${out} "${text}")
    endif()
    list(APPEND staged ${out})
  endforeach()
endforeach()
file(GLOB_RECURSE present ${DST}/talightlobe/*.h)
foreach(file ${present})
  list(FIND staged ${file} at)
  if(at EQUAL -1)
    file(REMOVE ${file})
  endif()
endforeach()
file(WRITE ${STAMP} "")
