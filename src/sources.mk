# The library's sources, relative to src/: one list for both builds
# (src/Makevars includes this file; CMakeLists.txt parses it).
# Host-independent cores: no R.h / Rinternals.h here.
TAVO_CORE_SOURCES = \
	support/error.cpp \
	eigen/tridiagonal.cpp \
	eigen/lanczos.cpp \
	eigen/window.cpp \
	markers/line_reader.cpp \
	markers/marker_text.cpp \
	markers/transposed_writer.cpp \
	markers/byte_value.cpp \
	markers/incidence.cpp \
	markers/progress.cpp

# The R boundary: export table and thin extern "C" entries.
TAVO_HOST_SOURCES = \
	init.cpp \
	r_host.cpp \
	eigen/tridiagonal_entry.cpp \
	eigen/lanczos_entry.cpp \
	eigen/window_entry.cpp \
	markers/line_reader_entry.cpp \
	markers/marker_text_entry.cpp \
	markers/transposed_writer_entry.cpp \
	markers/byte_value_entry.cpp \
	markers/incidence_entry.cpp
