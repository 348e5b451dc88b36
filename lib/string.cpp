// The C library's string routines, as far as the image and libfdt call them.

#include <string.h>

#include <cstdint>

size_t strnlen(const char* text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    return length;
}

size_t strlen(const char* text)
{
    return strnlen(text, SIZE_MAX);
}

int strncmp(const char* left, const char* right, size_t limit)
{
    for (size_t i = 0; i < limit; ++i) {
        const int difference = static_cast<uint8_t>(left[i]) - static_cast<uint8_t>(right[i]);
        if (difference != 0 || left[i] == '\0')
            return difference;
    }
    return 0;
}

int strcmp(const char* left, const char* right)
{
    return strncmp(left, right, SIZE_MAX);
}

char* strstr(const char* text, const char* wanted)
{
    const size_t length = strlen(wanted);
    for (; strncmp(text, wanted, length) != 0; ++text) {
        if (*text == '\0')
            return nullptr;
    }
    return const_cast<char*>(text);
}

char* strrchr(const char* text, int wanted)
{
    const char* last = nullptr;
    do {
        if (*text == static_cast<char>(wanted))
            last = text;
    } while (*text++ != '\0');
    return const_cast<char*>(last);
}
