# The library's sources, relative to src/: one list for both builds
# (src/Makevars includes this file; CMakeLists.txt parses it).
# Host-independent cores: no R.h / Rinternals.h here.
TAVO_CORE_SOURCES = \
	support/error.cpp \
	eigen/tridiagonal.cpp

# The R boundary: export table and thin extern "C" entries.
TAVO_HOST_SOURCES = \
	init.cpp \
	r_host.cpp \
	eigen/tridiagonal_entry.cpp
