# Places one ANTEX file at DESTINATION, unpacking SOURCE when it ends in .gz.
# Other *.atx files in the destination folder (left by an earlier choice of
# file) are removed, so the folder holds exactly the chosen one.
#   cmake -DSOURCE=<file[.gz]> -DDESTINATION=<folder/name.atx> -P install_antex.cmake

get_filename_component(folder ${DESTINATION} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(GLOB previous ${folder}/*.atx)
if(previous)
  file(REMOVE ${previous})
endif()

set(partial ${DESTINATION}.part)
if(SOURCE MATCHES "\\.[gG][zZ]$")
  execute_process(COMMAND gzip -dc ${SOURCE} OUTPUT_FILE ${partial} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${partial})
    message(FATAL_ERROR "Cannot unpack ${SOURCE} (gzip: ${status})")
  endif()
else()
  file(COPY_FILE ${SOURCE} ${partial} RESULT status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot copy ${SOURCE}: ${status}")
  endif()
endif()
file(RENAME ${partial} ${DESTINATION})
