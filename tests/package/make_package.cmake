# Makes the package into OUT afresh and unpacks it into OUT/root.
#   cmake -DCPACK=... -DCONFIG=.../CPackConfig.cmake -DOUT=... -P make_package.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
# Under a umask that keeps others out, as some packagers have: the package
# must come out the same.
execute_process(COMMAND sh -c "umask 077 && exec \"$@\"" sh ${CPACK} --config ${CONFIG} -B ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed")
endif()
file(GLOB debs ${OUT}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one package in ${OUT}, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -x ${debs} ${OUT}/root RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed")
endif()
