// UserStore keeps the users, their sessions and their download history in one SQLite file.
// Thread-safe: one connection, every call holds mu_ for its statements only (never while
// hashing a password).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/history.h"

struct sqlite3;

namespace vantorix::account {

namespace detail {
class Statement;
}

struct UserRecord {
  std::string userId;
  std::string username;
  std::string role;
  std::string createdTime;  // "YYYY-MM-DD HH:MM:SS", local time of creation
};

struct StoredUser {
  UserRecord record;
  std::string passwordHash;
};

struct Session {
  std::string userId;
  std::int64_t expiresAt = 0;  // Unix seconds; the session is over from this second on
};

enum class StoreStatus { Ok, NotFound, Conflict, Failed };

template <typename T>
struct Found {
  StoreStatus status = StoreStatus::Failed;
  T value{};
};

// What became of a reported history entry.
struct AppendOutcome {
  StoreStatus status = StoreStatus::Failed;
  bool alreadyStored = false;  // the same entry was reported before: nothing added
  std::string storedKey;       // the key it is kept under
};

class UserStore {
 public:
  // Opens or creates the file (and its tables). nullptr with *error set on failure.
  static std::unique_ptr<UserStore> Open(const std::string& path, std::string* error);
  ~UserStore();
  UserStore(const UserStore&) = delete;
  UserStore& operator=(const UserStore&) = delete;

  Found<std::int64_t> CountUsers();
  // Conflict when the name is taken.
  StoreStatus AddUser(const UserRecord& user, const std::string& passwordHash);
  Found<StoredUser> FindByName(const std::string& username);
  Found<StoredUser> FindById(const std::string& userId);
  // Sets the hash and ends every session of the user except the one with keepDigest.
  StoreStatus ChangePassword(const std::string& userId, const std::string& passwordHash,
                             const std::string& keepDigest);

  StoreStatus AddSession(const std::string& tokenDigest, const std::string& userId, std::int64_t expiresAt);
  Found<Session> FindSession(const std::string& tokenDigest);
  // Removes the sessions that ended at or before `before`.
  StoreStatus DropExpiredSessions(std::int64_t before);

  // Adds the entry after the user's others. The same key with the same value again is a
  // repeated report and adds nothing; the same key with another value (two reports in one
  // second) is kept under the key followed by " (2)", " (3)", ...
  AppendOutcome AppendHistory(const std::string& userId, const HistoryEntry& entry);
  Found<std::vector<HistoryEntry>> History(const std::string& userId);

 private:
  UserStore() = default;
  bool Prepare(std::string* error);
  bool Exec(const char* sql);
  Found<StoredUser> FindUser(detail::Statement& st, const std::string& key);

  std::mutex mu_;
  // Guarded by mu_ (the handle and every prepared statement).
  sqlite3* db_ = nullptr;
  std::unique_ptr<detail::Statement> countUsers_, insertUser_, userByName_, userById_, setHash_, dropOtherSessions_,
      insertSession_, sessionByDigest_, dropExpired_, historyValue_, insertHistory_, historyOf_;
};

}  // namespace vantorix::account
