/*
 * Hashes and checks passwords with libsodium's crypto_pwhash_str, with the slots_ semaphore
 * letting at most two such calls run at once.
 */
#include "account/password_hasher.h"

#include <sodium.h>

#include "account/secrets.h"

namespace vantorix::account {
namespace {

// Holds one slot for as long as it lives and gives it back when destroyed, even on an early
// return.
class SlotGuard {
 public:
  explicit SlotGuard(std::counting_semaphore<2>& s) : s_(s) { s_.acquire(); }
  ~SlotGuard() { s_.release(); }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  std::counting_semaphore<2>& s_;
};

}  // namespace

PasswordHasher::PasswordHasher(Cost cost)
    : opsLimit_(cost == Cost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN),
      memLimit_(cost == Cost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN) {
  (void)SodiumReady();
  // The decoy hashes 16 random bytes that are then wiped, so no known password matches it; if
  // hashing fails, the decoy stays empty and Verify for an unknown user returns false at once.
  unsigned char secret[16];
  randombytes_buf(secret, sizeof secret);
  decoyHash_ = Hash(std::string(reinterpret_cast<char*>(secret), sizeof secret)).value_or("");
  sodium_memzero(secret, sizeof secret);
}

std::optional<std::string> PasswordHasher::Hash(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  SlotGuard slot(slots_);
  if (crypto_pwhash_str(out, password.data(), password.size(), opsLimit_, memLimit_) != 0) {
    return std::nullopt;
  }
  return std::string(out);
}

bool PasswordHasher::Verify(const std::optional<std::string>& hash, const std::string& password) {
  const std::string& encoded = hash ? *hash : decoyHash_;
  if (encoded.empty()) return false;
  SlotGuard slot(slots_);
  bool ok = crypto_pwhash_str_verify(encoded.c_str(), password.data(), password.size()) == 0;
  // Even if the decoy verified, a missing hash never counts as a match.
  return ok && hash.has_value();
}

}  // namespace vantorix::account
