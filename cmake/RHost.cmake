# Finds the R host through `R RHOME` and `R CMD config`, so that the library
# compiles against R's headers and links the BLAS and LAPACK that R reports.

find_program(R_EXECUTABLE R REQUIRED)

function(tavo_r_query out)
  execute_process(COMMAND ${R_EXECUTABLE} ${ARGN}
                  OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "`R ${ARGN}` failed with status ${status}")
  endif()
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

tavo_r_query(R_HOME RHOME)
tavo_r_query(R_CPPFLAGS CMD config --cppflags)
tavo_r_query(R_BLAS_LIBS CMD config BLAS_LIBS)
tavo_r_query(R_LAPACK_LIBS CMD config LAPACK_LIBS)
tavo_r_query(R_FLIBS CMD config FLIBS)

set(R_INCLUDE_DIRS "")
foreach(flag IN LISTS R_CPPFLAGS)
  if(flag MATCHES "^-I(.+)$")
    list(APPEND R_INCLUDE_DIRS "${CMAKE_MATCH_1}")
  endif()
endforeach()

# libR exists when R is built as a shared library (Debian's is); without it
# the module leaves R's symbols for the host to resolve at load time.
find_library(R_LIBRARY R HINTS "${R_HOME}/lib" NO_DEFAULT_PATH)

# Link line for BLAS/LAPACK exactly as R reports it.
set(R_LINEAR_ALGEBRA_LIBS ${R_LAPACK_LIBS} ${R_BLAS_LIBS} ${R_FLIBS})

message(STATUS "R home: ${R_HOME}; BLAS/LAPACK: ${R_LINEAR_ALGEBRA_LIBS}")

# Reads `NAME = a b \` continuation lists from a make fragment; an edit of
# the fragment configures the build again.
function(tavo_read_make_list file name out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" text)
  string(REGEX REPLACE "\\\\\n" " " text "${text}")
  string(REGEX MATCH "(^|\n)${name}[ \t]*=([^\n]*)" line "${text}")
  if(NOT line)
    message(FATAL_ERROR "${name} not found in ${file}")
  endif()
  separate_arguments(items UNIX_COMMAND "${CMAKE_MATCH_2}")
  set(${out} "${items}" PARENT_SCOPE)
endfunction()
