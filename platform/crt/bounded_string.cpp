// The bounded wide-to-narrow conversion and bounded copy, over the C library's
// own per-character conversion in the current locale.
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>

#include <windows.h>

errno_t wcstombs_s(size_t* converted, char* destination, size_t destinationSize, const wchar_t* source, size_t count) {
    if (converted != nullptr) {
        *converted = 0;
    }
    if (destination == nullptr || destinationSize == 0) {
        return EINVAL;
    }
    destination[0] = '\0';
    if (source == nullptr) {
        return EINVAL;
    }
    std::mbstate_t shift{};
    size_t written = 0;
    char buffer[MB_LEN_MAX];
    for (size_t i = 0; written < count; ++i) {
        wchar_t c = source[i];
        if (c == L'\0') {
            break;
        }
        size_t length = std::wcrtomb(buffer, c, &shift);
        if (length == static_cast<size_t>(-1)) {
            destination[0] = '\0';
            return EILSEQ;
        }
        // A character whose bytes would pass `count` cannot be stored whole: the
        // result would be cut short, which is a failure, not a shorter success.
        if (written + length > count || written + length + 1 > destinationSize) {
            destination[0] = '\0';
            return ERANGE;
        }
        std::memcpy(destination + written, buffer, length);
        written += length;
    }
    if (written + 1 > destinationSize) {
        destination[0] = '\0';
        return ERANGE;
    }
    destination[written] = '\0';
    if (converted != nullptr) {
        *converted = written + 1;
    }
    return 0;
}

errno_t strcpy_s(char* destination, rsize_t destinationSize, const char* source) {
    if (destination == nullptr || destinationSize == 0) {
        return EINVAL;
    }
    if (source == nullptr) {
        destination[0] = '\0';
        return EINVAL;
    }
    size_t length = strnlen(source, destinationSize);
    if (length >= destinationSize) {
        destination[0] = '\0';
        return ERANGE;
    }
    std::memcpy(destination, source, length + 1);
    return 0;
}
