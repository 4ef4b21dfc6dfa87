/*
 * Keeps users, sessions and download history behind one SQLite connection opened without SQLite's
 * own mutex, so mu_ serialises every call. Open creates the file and tables, then Prepare builds
 * all twelve statements once; each method starts a run with Begin, steps it and resets it
 * afterwards. ChangePassword and AppendHistory wrap several statements in a BEGIN IMMEDIATE
 * transaction so they apply together or not at all. Statuses default to Failed, so a step that
 * gives neither a row nor a clean end reports Failed.
 */
#include "account/user_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "account/statement.h"

namespace vantorix::account {
namespace {

// IF NOT EXISTS lets an existing file be reopened with its data kept; the UNIQUE (user_id,
// entry_key) pair is why AppendHistory numbers repeated keys.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  user_id TEXT PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL,
  created_time TEXT NOT NULL,
  password_hash TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_digest TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(user_id),
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(user_id),
  entry_key TEXT NOT NULL,
  entry_value TEXT NOT NULL,
  UNIQUE (user_id, entry_key)
);
)sql";

// A second report within one second would otherwise overwrite the first; more than this
// many in one second is not a download history but a flood.
constexpr int kMaxSameSecond = 100;

}  // namespace

std::unique_ptr<UserStore> UserStore::Open(const std::string& path, std::string* error) {
  std::unique_ptr<UserStore> store(new UserStore());
  // NOMUTEX leaves locking to mu_. On failure the handle may still be set; returning nullptr
  // destroys store, and its destructor closes that handle.
  int rc = sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = "cannot open " + path + ": " + (store->db_ ? sqlite3_errmsg(store->db_) : sqlite3_errstr(rc));
    return nullptr;
  }
  // The file holds password hashes: readable by its owner only.
  (void)::chmod(path.c_str(), S_IRUSR | S_IWUSR);
  // Waits up to 5 seconds for a lock held by another connection instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(store->db_, 5000);
  // Foreign keys are off for each connection unless turned on; with them on, a session or history
  // row for an unknown user_id is refused.
  if (!store->Exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;") || !store->Exec(kSchema)) {
    if (error) *error = "cannot prepare " + path + ": " + sqlite3_errmsg(store->db_);
    return nullptr;
  }
  if (!store->Prepare(error)) return nullptr;
  return store;
}

UserStore::~UserStore() {
  // Statements first: the connection closes only when none is left.
  countUsers_.reset();
  insertUser_.reset();
  userByName_.reset();
  userById_.reset();
  setHash_.reset();
  dropOtherSessions_.reset();
  insertSession_.reset();
  sessionByDigest_.reset();
  dropExpired_.reset();
  historyValue_.reset();
  insertHistory_.reset();
  historyOf_.reset();
  sqlite3_close(db_);
}

bool UserStore::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Slots are filled in order; at the first statement that fails to prepare, the error is reported
// and the ones already made are left for the destructor to free.
bool UserStore::Prepare(std::string* error) {
  struct Item {
    std::unique_ptr<detail::Statement>* slot;
    const char* sql;
  };
  const Item items[] = {
      {&countUsers_, "SELECT COUNT(*) FROM users"},
      {&insertUser_,
       "INSERT INTO users (user_id, username, role, created_time, password_hash) VALUES (?1, ?2, ?3, ?4, ?5)"},
      {&userByName_, "SELECT user_id, username, role, created_time, password_hash FROM users WHERE username = ?1"},
      {&userById_, "SELECT user_id, username, role, created_time, password_hash FROM users WHERE user_id = ?1"},
      {&setHash_, "UPDATE users SET password_hash = ?2 WHERE user_id = ?1"},
      {&dropOtherSessions_, "DELETE FROM sessions WHERE user_id = ?1 AND token_digest <> ?2"},
      {&insertSession_, "INSERT INTO sessions (token_digest, user_id, expires_at) VALUES (?1, ?2, ?3)"},
      {&sessionByDigest_, "SELECT user_id, expires_at FROM sessions WHERE token_digest = ?1"},
      {&dropExpired_, "DELETE FROM sessions WHERE expires_at <= ?1"},
      {&historyValue_, "SELECT entry_value FROM history WHERE user_id = ?1 AND entry_key = ?2"},
      {&insertHistory_, "INSERT INTO history (user_id, entry_key, entry_value) VALUES (?1, ?2, ?3)"},
      {&historyOf_, "SELECT entry_key, entry_value FROM history WHERE user_id = ?1 ORDER BY id"},
  };
  for (const Item& it : items) {
    *it.slot = std::make_unique<detail::Statement>(db_, it.sql);
    if (!(*it.slot)->ok()) {
      if (error) *error = std::string("cannot prepare statement: ") + sqlite3_errmsg(db_);
      return false;
    }
  }
  return true;
}

Found<std::int64_t> UserStore::CountUsers() {
  std::lock_guard lock(mu_);
  Found<std::int64_t> f;
  detail::Statement& st = countUsers_->Begin();
  if (st.Step() == SQLITE_ROW) {
    f.status = StoreStatus::Ok;
    f.value = st.Int(0);
  }
  st.Done();
  return f;
}

StoreStatus UserStore::AddUser(const UserRecord& user, const std::string& passwordHash) {
  std::lock_guard lock(mu_);
  detail::Statement& st = insertUser_->Begin();
  st.Bind(1, user.userId).Bind(2, user.username).Bind(3, user.role).Bind(4, user.createdTime).Bind(5, passwordHash);
  int rc = st.Step();
  st.Done();
  if (rc == SQLITE_DONE) return StoreStatus::Ok;
  // The mask keeps the primary result code, so an extended code such as a UNIQUE violation still
  // maps to Conflict; a clash on username or on user_id both end up here.
  return (rc & 0xff) == SQLITE_CONSTRAINT ? StoreStatus::Conflict : StoreStatus::Failed;
}

// Callers hold mu_. A missing key gives NotFound; any other step result leaves Failed.
Found<StoredUser> UserStore::FindUser(detail::Statement& st, const std::string& key) {
  Found<StoredUser> f;
  st.Begin().Bind(1, key);
  int rc = st.Step();
  if (rc == SQLITE_ROW) {
    f.status = StoreStatus::Ok;
    f.value.record = UserRecord{st.Text(0), st.Text(1), st.Text(2), st.Text(3)};
    f.value.passwordHash = st.Text(4);
  } else if (rc == SQLITE_DONE) {
    f.status = StoreStatus::NotFound;
  }
  st.Done();
  return f;
}

Found<StoredUser> UserStore::FindByName(const std::string& username) {
  std::lock_guard lock(mu_);
  return FindUser(*userByName_, username);
}

Found<StoredUser> UserStore::FindById(const std::string& userId) {
  std::lock_guard lock(mu_);
  return FindUser(*userById_, userId);
}

StoreStatus UserStore::ChangePassword(const std::string& userId, const std::string& passwordHash,
                                      const std::string& keepDigest) {
  std::lock_guard lock(mu_);
  // IMMEDIATE takes the write lock before the first statement, so no other writer gets in between
  // the hash update and the session deletion.
  if (!Exec("BEGIN IMMEDIATE")) return StoreStatus::Failed;
  // Exactly one changed row shows the user exists; an unknown id gives Failed, not NotFound.
  bool ok = setHash_->Begin().Bind(1, userId).Bind(2, passwordHash).Run() && sqlite3_changes(db_) == 1;
  ok = ok && dropOtherSessions_->Begin().Bind(1, userId).Bind(2, keepDigest).Run();
  if (!ok) {
    Exec("ROLLBACK");
    return StoreStatus::Failed;
  }
  // When COMMIT fails, the comma expression rolls back and then yields Failed.
  return Exec("COMMIT") ? StoreStatus::Ok : (Exec("ROLLBACK"), StoreStatus::Failed);
}

StoreStatus UserStore::AddSession(const std::string& tokenDigest, const std::string& userId, std::int64_t expiresAt) {
  std::lock_guard lock(mu_);
  // A duplicate digest, or an unknown user once foreign keys are on, makes the insert fail, which
  // is reported as Failed.
  return insertSession_->Begin().Bind(1, tokenDigest).Bind(2, userId).Bind(3, expiresAt).Run() ? StoreStatus::Ok
                                                                                                : StoreStatus::Failed;
}

// expires_at comes back as stored; whether the session has ended is not checked here.
Found<Session> UserStore::FindSession(const std::string& tokenDigest) {
  std::lock_guard lock(mu_);
  Found<Session> f;
  detail::Statement& st = sessionByDigest_->Begin().Bind(1, tokenDigest);
  int rc = st.Step();
  if (rc == SQLITE_ROW) {
    f.status = StoreStatus::Ok;
    f.value = Session{st.Text(0), st.Int(1)};
  } else if (rc == SQLITE_DONE) {
    f.status = StoreStatus::NotFound;
  }
  st.Done();
  return f;
}

StoreStatus UserStore::DropExpiredSessions(std::int64_t before) {
  std::lock_guard lock(mu_);
  return dropExpired_->Begin().Bind(1, before).Run() ? StoreStatus::Ok : StoreStatus::Failed;
}

AppendOutcome UserStore::AppendHistory(const std::string& userId, const HistoryEntry& entry) {
  std::lock_guard lock(mu_);
  AppendOutcome out;
  // If the transaction cannot begin, the default outcome, Failed, is returned.
  if (!Exec("BEGIN IMMEDIATE")) return out;
  bool ok = false;
  bool exhausted = true;
  // Example: entry "a" with value "x". If "a" is free, the entry is inserted under "a"; if "a"
  // holds "x", it counts as already stored; if "a" holds "y", "a (2)" is tried next, and so on up
  // to "a (100)".
  for (int n = 1; n <= kMaxSameSecond; ++n) {
    std::string key = n == 1 ? entry.key : entry.key + " (" + std::to_string(n) + ")";
    detail::Statement& st = historyValue_->Begin().Bind(1, userId).Bind(2, key);
    int rc = st.Step();
    std::string existing = rc == SQLITE_ROW ? st.Text(0) : std::string();
    st.Done();
    // Only a taken key with another value moves the search on; a free key, a matching value or a
    // step error ends it.
    if (rc == SQLITE_ROW && existing != entry.value) continue;
    exhausted = false;
    if (rc == SQLITE_ROW) {
      ok = true;
      out.alreadyStored = true;
    } else if (rc == SQLITE_DONE) {
      ok = insertHistory_->Begin().Bind(1, userId).Bind(2, key).Bind(3, entry.value).Run();
    }
    out.storedKey = key;
    break;
  }
  // Both the insert and the already-stored case commit; everything else rolls back.
  if (ok && Exec("COMMIT")) {
    out.status = StoreStatus::Ok;
    return out;
  }
  Exec("ROLLBACK");
  // A fresh outcome drops storedKey and alreadyStored; the status is Conflict only when all 100
  // keys held other values, and Failed after a step or insert error.
  return AppendOutcome{exhausted ? StoreStatus::Conflict : StoreStatus::Failed, false, ""};
}

Found<std::vector<HistoryEntry>> UserStore::History(const std::string& userId) {
  std::lock_guard lock(mu_);
  Found<std::vector<HistoryEntry>> f;
  detail::Statement& st = historyOf_->Begin().Bind(1, userId);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) f.value.push_back(HistoryEntry{st.Text(0), st.Text(1)});
  st.Done();
  // An error partway through leaves Failed, with the rows read so far still in value.
  if (rc == SQLITE_DONE) f.status = StoreStatus::Ok;
  return f;
}

}  // namespace vantorix::account
