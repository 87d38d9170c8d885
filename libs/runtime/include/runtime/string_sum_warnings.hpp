#pragma once

// GCC 12 at -O2 and -O3 follows a string sum (operator+ on a moved string,
// replace, insert) into the library's inlined copies and warns that they
// overlap, overflow or run past the short-string buffer. The copies are
// sound; the warnings are known false positives of that compiler. These
// bracket the one statement or function that sets them off; elsewhere the
// warnings stay on.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define QUORVANE_STRING_SUM_WARNINGS_OFF                      \
  _Pragma("GCC diagnostic push")                              \
  _Pragma("GCC diagnostic ignored \"-Warray-bounds\"")        \
  _Pragma("GCC diagnostic ignored \"-Wrestrict\"")            \
  _Pragma("GCC diagnostic ignored \"-Wstringop-overflow\"")
#define QUORVANE_STRING_SUM_WARNINGS_ON _Pragma("GCC diagnostic pop")
#else
#define QUORVANE_STRING_SUM_WARNINGS_OFF
#define QUORVANE_STRING_SUM_WARNINGS_ON
#endif
