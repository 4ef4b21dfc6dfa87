// Random identifiers and secrets of the account service: user ids, session tokens and their
// stored digests, first-start passwords. Thread-safe (libsodium's generator).
#pragma once

#include <string>

namespace vantorix::account {

// Starts libsodium once (thread-safe); false when it cannot run on this machine.
bool SodiumReady();

// A random UUID-like text (version 4 layout), e.g. "3f2b8c1e-9a4d-4e6f-8b1a-2c3d4e5f6a7b".
std::string NewUserId();

// A session token: 32 random bytes as URL-safe Base64 without padding (43 characters).
std::string NewToken();

// What the store keeps of a token: its BLAKE2b digest as 64 hex digits.
std::string TokenDigest(const std::string& token);

// A random password of `length` letters and digits, without look-alikes (0/O, 1/l/I).
std::string RandomPassword(std::size_t length = 20);

// Standard Base64 with padding.
std::string Base64(const std::string& bytes);

}  // namespace vantorix::account
