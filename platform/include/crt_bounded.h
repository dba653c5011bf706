// The C library's bounded string functions, for the stand-in's wide type.
// Failures follow the bounded-interface rules: a non-zero errno value, and the
// destination (when there is one) left as an empty string.
#pragma once

#include <cstddef>

typedef int errno_t;
typedef size_t rsize_t;

// Converts `source` in the current C locale until its terminator, a character
// that cannot be converted, or `count` bytes stored. EINVAL for null pointers or a
// zero size, EILSEQ for an unconvertible character, ERANGE when the result and its
// terminator do not fit in `destinationSize` bytes or a character's bytes would
// pass `count` (a multibyte character is never cut). `*converted` (when not null)
// gets the bytes written including the terminator, or 0 on failure. Never reads
// `source` past the character that fills `count`.
errno_t wcstombs_s(size_t* converted, char* destination, size_t destinationSize, const wchar_t* source, size_t count);

// Copies `source` with its terminator; ERANGE when it does not fit in
// `destinationSize` bytes. Reads at most `destinationSize` bytes of `source`.
errno_t strcpy_s(char* destination, rsize_t destinationSize, const char* source);
