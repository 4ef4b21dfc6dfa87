/*
 * Creates accounts by hashing the password first and only then adding the record to the store; on
 * an empty store it makes a root administrator whose random password is printed once.
 */
#include "account/user_admin.h"

#include <ostream>

#include "account/secrets.h"

namespace vantorix::account {

std::string LocalTimeText(std::time_t t) {
  std::tm tm{};
  // localtime_r fills a caller-owned struct, so concurrent calls share no buffer; the 19-character
  // result fits in out.
  localtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

CreateResult CreateUser(UserStore& store, PasswordHasher& hasher, const std::string& name, const std::string& role,
                        const std::string& password) {
  CreateResult r;
  // Each early return keeps CreateResult's default Failed status and gives a message.
  if (password.empty()) {
    r.error = "the password must not be empty";
    return r;
  }
  std::optional<std::string> hash = hasher.Hash(password);
  if (!hash) {
    r.error = "could not hash the password (out of memory?)";
    return r;
  }
  r.user = UserRecord{NewUserId(), name, role, LocalTimeText(std::time(nullptr))};
  r.status = store.AddUser(r.user, *hash);
  if (r.status == StoreStatus::Conflict) r.error = "user " + name + " already exists";
  if (r.status == StoreStatus::Failed) r.error = "could not store the user";
  return r;
}

bool EnsureFirstUser(UserStore& store, PasswordHasher& hasher, std::ostream& out, std::string* error) {
  Found<std::int64_t> count = store.CountUsers();
  if (count.status != StoreStatus::Ok) {
    if (error) *error = "could not read the users";
    return false;
  }
  // Any existing user means nothing is created and nothing is printed.
  if (count.value > 0) return true;
  const std::string password = RandomPassword();
  CreateResult r = CreateUser(store, hasher, "admin", "root", password);
  if (r.status != StoreStatus::Ok) {
    if (error) *error = r.error;
    return false;
  }
  // The password is written only after the user is stored, and then flushed so it reaches the
  // stream at once.
  out << "first start: created user \"admin\" (role root) with password: " << password << "\n"
      << "this password is shown only once; sign in and change it\n";
  out.flush();
  return true;
}

}  // namespace vantorix::account
