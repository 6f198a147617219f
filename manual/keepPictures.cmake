# Copies the 200 % drawing of each page the manual shows from FROM to TO/<page>.png.
foreach(page ${PAGES})
  if(NOT EXISTS "${FROM}/${page}-200.png")
    message(FATAL_ERROR "no drawing of the ${page} page in ${FROM}")
  endif()
  file(COPY_FILE "${FROM}/${page}-200.png" "${TO}/${page}.png")
endforeach()
