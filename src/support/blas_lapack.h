// BLAS and LAPACK as R declares them, with the hidden length argument of
// every character argument (pass FCONE after each one). Needs R's headers,
// not libR, so the cores can use it.
#pragma once

#ifndef USE_FC_LEN_T
#define USE_FC_LEN_T
#endif
#include <Rconfig.h>
#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>
#ifndef FCONE
#define FCONE
#endif

#include <climits>
#include <cstdint>

static_assert(sizeof(int) == 4 && INT_MAX == 2147483647, "LAPACK integers are 32-bit");
static_assert(sizeof(double) == 8, "numeric values are IEEE 754 doubles");
