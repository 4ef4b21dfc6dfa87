// Creating users: the adduser command and the first-start administrator.
// Thread-safe as far as the store and hasher are (both are).
#pragma once

#include <ctime>
#include <iosfwd>
#include <string>

#include "account/password_hasher.h"
#include "account/user_store.h"

namespace vantorix::account {

struct CreateResult {
  StoreStatus status = StoreStatus::Failed;  // Conflict: the name is taken
  UserRecord user;
  std::string error;  // why not, when status is not Ok
};

// Creates a user with a new random id, the current local time and a hash of password.
CreateResult CreateUser(UserStore& store, PasswordHasher& hasher, const std::string& name, const std::string& role,
                        const std::string& password);

// When the store holds no user yet: creates "admin" with role "root" and a random password,
// and writes that password to out (the only place it ever appears). False with *error on failure.
bool EnsureFirstUser(UserStore& store, PasswordHasher& hasher, std::ostream& out, std::string* error);

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string LocalTimeText(std::time_t t);

}  // namespace vantorix::account
