#include "app/Profile.h"

#include "platform/win/Profile.h"

std::size_t ProfileString(const char* section, const char* key, const char* fallback, char* out,
                          std::size_t size, const char* file) {
    if (key == nullptr || section == nullptr) {
        // Name lists go through ProfileKeyNames; a null here reads nothing.
        if (out && size) out[0] = '\0';
        return 0;
    }
    return GetPrivateProfileString(section, key, fallback, out, size, file);
}

int ProfileInt(const char* section, const char* key, int fallback, const char* file) {
    return GetPrivateProfileInt(section, key, fallback, file);
}

std::size_t ProfileKeyNames(const char* section, char* out, std::size_t size, const char* file) {
    if (section == nullptr) {
        if (out && size) out[0] = '\0';
        return 0;
    }
    return GetPrivateProfileString(section, nullptr, "", out, size, file);
}
