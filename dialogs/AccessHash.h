#pragma once
// The stored values of the access lock: passwords kept only as salted
// password hashes, and the check number that tells a damaged or partly
// edited set of values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where the values live (under the local-machine hive) and their names:
// PW1 a text that takes part in the check number only, PW2 the hash of the
// data-transfer page's password, PW3 the hash of the route commands'
// password (empty: not locked), PW4 the check number as decimal text.
inline constexpr const char* kAccessLockKey = "SOFTWARE\\Corvanta Tech. Inc.";
inline constexpr const char* kAccessLockValues[4] = {"PW1", "PW2", "PW3", "PW4"};
inline constexpr int32_t kAccessCheckBase = 0x2F6B1C3D;

// The check base plus every character code, as a signed 8-bit number, of
// the three texts one after the other (32-bit, wrapping).
int32_t AccessCheckNumber(std::string_view pw1, std::string_view pw2, std::string_view pw3);
// PW4 read as the program reads it: leading blanks and a sign, then digits
// up to the first other character. False when no digit is there.
bool ParseAccessCheckNumber(const std::string& text, int64_t& value);

// The cost of a hash: the interactive limits for the lock's passwords; the
// minimum only where a fast hash is wanted (tests).
struct PasswordHashCost {
    unsigned long long opsLimit;
    std::size_t memLimit;
};
PasswordHashCost InteractiveHashCost();
PasswordHashCost MinimumHashCost();

// A self-describing salted hash of the password bytes (Latin-1); empty when
// it cannot be made.
std::string HashAccessPassword(std::string_view password, PasswordHashCost cost = InteractiveHashCost());
// True when the password matches the stored hash; any text that is not such
// a hash matches nothing.
bool VerifyAccessPassword(const std::string& storedHash, std::string_view password);
