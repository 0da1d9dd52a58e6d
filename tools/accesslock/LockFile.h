#pragma once
// Writing and removing the access lock's values in the registry stand-in
// file (the profile file that platform.ini names).
#include <filesystem>
#include <optional>
#include <string>

#include "dialogs/AccessHash.h"

struct AccessLockValues {
    std::string pw1, pw2, pw3, pw4;
};

// The longest password the prompt lets the navigator type.
inline constexpr std::size_t kMaxLockPassword = 13;

// Why a password cannot lock anything; empty when it can. The password is
// in the program's 8-bit character set.
std::string LockPasswordProblem(const std::string& password);

// The values for a lock of the data-transfer page and/or the route
// commands (a missing password leaves that one open); false with `error`
// when a password is unusable or cannot be hashed.
bool MakeAccessLockValues(const std::optional<std::string>& dataPassword,
                          const std::optional<std::string>& routePassword, PasswordHashCost cost,
                          AccessLockValues& out, std::string* error);

// Replaces the four values in the file (made when missing), keeping every
// other line; the file is replaced whole, so a reader never sees half of it,
// and readable by its owner only. Refused in a folder others may write.
bool WriteAccessLock(const std::filesystem::path& registryFile, const AccessLockValues& values, std::string* error);
// Takes the four values out: nothing is locked any more.
bool RemoveAccessLock(const std::filesystem::path& registryFile, std::string* error);

// UTF-8 text as the program's 8-bit (Latin-1) characters; nullopt when it
// holds a character beyond them or is not UTF-8.
std::optional<std::string> Utf8ToLatin1(const std::string& utf8);
