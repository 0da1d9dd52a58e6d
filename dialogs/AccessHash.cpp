#include "dialogs/AccessHash.h"

#include <sodium.h>

#include <cctype>

namespace {
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}
}  // namespace

int32_t AccessCheckNumber(std::string_view pw1, std::string_view pw2, std::string_view pw3) {
    uint32_t sum = uint32_t(kAccessCheckBase);
    for (std::string_view text : {pw1, pw2, pw3})
        for (char c : text) sum += uint32_t(int32_t(static_cast<signed char>(c)));
    return int32_t(sum);
}

bool ParseAccessCheckNumber(const std::string& text, int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t first = i;
    int64_t v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // Beyond any 32-bit check number: keep it beyond, without overflow.
        if (v < (int64_t(1) << 40)) v = v * 10 + (text[i] - '0');
        ++i;
    }
    if (i == first) return false;
    value = negative ? -v : v;
    return true;
}

PasswordHashCost InteractiveHashCost() { return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE}; }
PasswordHashCost MinimumHashCost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

std::string HashAccessPassword(std::string_view password, PasswordHashCost cost) {
    if (!SodiumReady()) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), cost.opsLimit, cost.memLimit) != 0) return {};
    return out;
}

bool VerifyAccessPassword(const std::string& storedHash, std::string_view password) {
    if (!SodiumReady() || storedHash.empty() || storedHash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}
