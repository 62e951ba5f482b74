# The tune driver's routines: ca65 sources assembled at build time and turned into the installer's
# templates of 16-bit words (psid_driver_template.cpp in the build tree).
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)
set(PSID_DRIVER_DIR ${CMAKE_SOURCE_DIR}/src/media/player)
set(PSID_DRIVER_OUT ${CMAKE_BINARY_DIR}/generated/media/player)
set(PSID_DRIVER_BINS)
foreach(kind init cia raster)
  add_custom_command(
    OUTPUT ${PSID_DRIVER_OUT}/psid_${kind}.bin ${PSID_DRIVER_OUT}/psid_${kind}.bin.tok
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PSID_DRIVER_OUT}
    COMMAND ${CA65} -I ${PSID_DRIVER_DIR} ${PSID_DRIVER_DIR}/psid_${kind}.s -o ${PSID_DRIVER_OUT}/psid_${kind}.o
    COMMAND ${LD65} -C ${PSID_DRIVER_DIR}/psid_driver.cfg ${PSID_DRIVER_OUT}/psid_${kind}.o
      -o ${PSID_DRIVER_OUT}/psid_${kind}.bin
    DEPENDS ${PSID_DRIVER_DIR}/psid_${kind}.s ${PSID_DRIVER_DIR}/psid_driver.inc ${PSID_DRIVER_DIR}/psid_driver.cfg
    COMMENT "Assembling the tune driver's ${kind} routine")
  list(APPEND PSID_DRIVER_BINS ${PSID_DRIVER_OUT}/psid_${kind}.bin ${PSID_DRIVER_OUT}/psid_${kind}.bin.tok)
endforeach()
add_custom_command(
  OUTPUT ${PSID_DRIVER_OUT}/psid_driver_template.cpp
  COMMAND ${CMAKE_COMMAND} -DIN=${PSID_DRIVER_OUT} -DOUT=${PSID_DRIVER_OUT}/psid_driver_template.cpp
    -P ${PSID_DRIVER_DIR}/psid_driver_template.cmake
  DEPENDS ${PSID_DRIVER_BINS} ${PSID_DRIVER_DIR}/psid_driver_template.cmake
  COMMENT "Making the tune driver's templates")
target_sources(morvex_core PRIVATE ${PSID_DRIVER_OUT}/psid_driver_template.cpp)
