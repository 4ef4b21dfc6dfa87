// detail::Statement wraps one prepared SQLite statement that is prepared once and reused.
// Not thread-safe: used only under the owning store's lock.
#pragma once

#include <cstdint>
#include <string>

#include <sqlite3.h>

namespace vantorix::account::detail {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return ok_; }

  // Clears bindings and the previous run; call before binding a new run.
  Statement& Begin() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(st_); }
  // Steps to the end; true when that went without error. Resets so the file is not held.
  bool Run() {
    int rc = Step();
    while (rc == SQLITE_ROW) rc = Step();
    sqlite3_reset(st_);
    return rc == SQLITE_DONE;
  }
  void Done() { sqlite3_reset(st_); }

  std::string Text(int col) {
    const unsigned char* p = sqlite3_column_text(st_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }
  std::int64_t Int(int col) { return sqlite3_column_int64(st_, col); }

 private:
  sqlite3_stmt* st_ = nullptr;
  bool ok_ = false;
};

}  // namespace vantorix::account::detail
