// PasswordHasher makes and checks Argon2id password hashes (libsodium crypto_pwhash_str).
// Thread-safe; at most `maxParallel` hashes run at once, because each one takes tens of MiB.
#pragma once

#include <optional>
#include <semaphore>
#include <string>

namespace vantorix::account {

class PasswordHasher {
 public:
  enum class Cost {
    Interactive,  // the service's setting
    Minimal,      // libsodium's minimum, for tests only: fast, still a real Argon2id hash
  };

  explicit PasswordHasher(Cost cost = Cost::Interactive);

  // The encoded hash (algorithm, parameters, salt and digest in one text); nullopt when
  // libsodium could not get the memory.
  std::optional<std::string> Hash(const std::string& password);

  // True when password matches the encoded hash. With no hash (unknown user) it still spends
  // the time of one check, so an unknown name answers as slowly as a wrong password.
  bool Verify(const std::optional<std::string>& hash, const std::string& password);

 private:
  // Constant after construction.
  unsigned long long opsLimit_;
  std::size_t memLimit_;
  std::string decoyHash_;

  std::counting_semaphore<2> slots_{2};
};

}  // namespace vantorix::account
