#include "downloader/tile_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace vantorix::downloader {
namespace {

// A rollback journal survives a kill at any moment (an in-memory journal does not once a large
// stage transaction spills pages into the file before its commit). For one-transaction stages of
// 15 KB tiles TRUNCATE and DELETE measure alike and WAL at half their rate (bench/sqlite_bench);
// TRUNCATE keeps the journal file instead of creating and unlinking it per stage.
constexpr const char* kJournalMode = "TRUNCATE";

// Gives a usable message even when the connection was never opened.
std::string ErrorOf(sqlite3* db) { return db != nullptr ? sqlite3_errmsg(db) : "database is not open"; }

std::string Exec(sqlite3* db, const std::string& sql) {
  if (db == nullptr) return ErrorOf(db);
  char* msg = nullptr;
  // SQLite allocates the exec message, so it is freed with sqlite3_free; when there is none, the
  // connection's last error is used instead.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return {};
  std::string err = msg != nullptr ? msg : ErrorOf(db);
  sqlite3_free(msg);
  return err;
}

// Stage table names: n 3 gives map3 and task3.
std::string MapTable(int64_t n) { return "map" + std::to_string(n); }
std::string TaskTable(int64_t n) { return "task" + std::to_string(n); }

// Table names come from the engine, but are quoted anyway so no name can change a statement.
std::string Ident(const std::string& name) {
  // Embedded quotes are doubled: a"b becomes "a""b".
  std::string q = "\"";
  for (char c : name) {
    q += c;
    if (c == '"') q += '"';
  }
  return q + "\"";
}

// Binds text through SQLite's copy so the caller's string may go away before the step.
void BindText(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

std::string StepOnce(sqlite3* db, sqlite3_stmt* st) {
  int rc = sqlite3_step(st);
  // A returned row counts as success as well as done. Reset and cleared bindings let the same
  // statement be stepped again, which the reused tile insert needs, and drop the pointer to a
  // tile's bytes once the step is over.
  std::string err = (rc == SQLITE_DONE || rc == SQLITE_ROW) ? std::string() : ErrorOf(db);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return err;
}

}  // namespace

std::optional<int64_t> FileSize(const std::string& path) {
  struct stat st {};
  // Any stat failure, such as a missing file, gives nullopt.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

// ---- StageWriter ----

StageWriter::StageWriter(sqlite3* db, int64_t n) : db_(db) {
  // Without a connection there is no transaction; only error_ is set, and SaveTile and Finish
  // return it.
  if (db_ == nullptr) {
    error_ = ErrorOf(db_);
    return;
  }
  if (std::string err = Exec(db_, "BEGIN"); !err.empty()) {
    error_ = err;
    return;
  }
  // open_ is set as soon as BEGIN succeeds, so a failing prepare below still rolls back through
  // Release.
  open_ = true;
  std::string tileSql = "INSERT INTO " + Ident(MapTable(n)) +
                        " (zoom_level, tile_column, tile_row, tile_type, tile_data) VALUES (?, ?, ?, ?, ?)";
  std::string sumSql = "INSERT INTO " + Ident(TaskTable(n)) +
                       " (id, count, version, date, maxY, minY) VALUES (?, ?, ?, ?, ?, ?)";
  // Both inserts name the tables of stage n, so CreateStageTables(n) must have run; otherwise the
  // prepare fails and the writer ends with its error set.
  if (sqlite3_prepare_v2(db_, tileSql.c_str(), -1, &tileInsert_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, sumSql.c_str(), -1, &summaryInsert_, nullptr) != SQLITE_OK) {
    error_ = ErrorOf(db_);
    Release();
  }
}

StageWriter::StageWriter(StageWriter&& o) noexcept
    : db_(o.db_), tileInsert_(o.tileInsert_), summaryInsert_(o.summaryInsert_), open_(o.open_),
      error_(std::move(o.error_)) {
  // The source keeps no statements and no open transaction, so its destructor neither finalizes
  // nor rolls back what now belongs to the new writer.
  o.tileInsert_ = nullptr;
  o.summaryInsert_ = nullptr;
  o.open_ = false;
}

StageWriter::~StageWriter() { Release(); }

void StageWriter::Release() {
  // Finalizing a null statement does nothing in SQLite, so Release may run after Finish or a
  // failed prepare.
  sqlite3_finalize(tileInsert_);
  sqlite3_finalize(summaryInsert_);
  tileInsert_ = nullptr;
  summaryInsert_ = nullptr;
  if (open_) {
    Exec(db_, "ROLLBACK");
    open_ = false;
  }
}

std::string StageWriter::SaveTile(const Tile& t) {
  if (tileInsert_ == nullptr) return error_.empty() ? "stage is not open" : error_;
  // Level, column and row are bound as text; the INTEGER columns of map N store numeric text as
  // integers.
  BindText(tileInsert_, 1, t.TilesLevel);
  BindText(tileInsert_, 2, t.TilesCol);
  BindText(tileInsert_, 3, t.TilesRow);
  sqlite3_bind_int64(tileInsert_, 4, t.TilesType);
  if (t.TilesBinary.empty()) {
    // An empty image is stored as a zero-length blob, not NULL.
    sqlite3_bind_zeroblob(tileInsert_, 5, 0);
  } else {
    // The tile outlives the step, so SQLite may read the bytes in place.
    sqlite3_bind_blob(tileInsert_, 5, t.TilesBinary.data(), static_cast<int>(t.TilesBinary.size()),
                      SQLITE_STATIC);
  }
  return StepOnce(db_, tileInsert_);
}

std::string StageWriter::Finish(int64_t count, const std::string& version, const std::string& date,
                                const std::optional<std::string>& maxY,
                                const std::optional<std::string>& minY) {
  if (!open_) return error_.empty() ? "stage is not open" : error_;
  std::string first;
  // The summary row always has id 1 and the id column is UNIQUE, so a stage table that already
  // holds a summary makes this insert fail; that error is returned while the commit is still
  // tried.
  sqlite3_bind_int64(summaryInsert_, 1, 1);
  sqlite3_bind_int64(summaryInsert_, 2, count);
  BindText(summaryInsert_, 3, version);
  BindText(summaryInsert_, 4, date);
  if (maxY) BindText(summaryInsert_, 5, *maxY); else sqlite3_bind_null(summaryInsert_, 5);
  if (minY) BindText(summaryInsert_, 6, *minY); else sqlite3_bind_null(summaryInsert_, 6);
  first = StepOnce(db_, summaryInsert_);
  sqlite3_finalize(tileInsert_);
  sqlite3_finalize(summaryInsert_);
  tileInsert_ = nullptr;
  summaryInsert_ = nullptr;
  std::string err = Exec(db_, "COMMIT");
  // A failed COMMIT is followed by ROLLBACK so the connection leaves the transaction; the step's
  // error, if any, stays the one returned.
  if (!err.empty()) {
    Exec(db_, "ROLLBACK");  // leave the connection usable; the stage is redone by a resume
    if (first.empty()) first = err;
  }
  // Marking the writer closed keeps the destructor's Release from rolling back a committed stage.
  open_ = false;
  return first;
}

// ---- TileStore ----

TileStore::~TileStore() { Close(); }

std::string TileStore::Open(const std::string& path) {
  // Closing first lets Open be called again without keeping the old handle.
  Close();
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string err = ErrorOf(db_);
    // SQLite can hand back a handle even when opening fails; its message is read before it is
    // closed.
    sqlite3_close(db_);
    db_ = nullptr;
    return err;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  std::string err = Exec(db_, std::string("PRAGMA journal_mode = ") + kJournalMode);
  std::string err2 = Exec(db_, "PRAGMA synchronous = FULL");
  return err.empty() ? err2 : err;
}

void TileStore::Close() {
  if (db_ != nullptr) {
    // close_v2 defers the close until outstanding statements are finalized, so writers that are
    // still alive keep working.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

std::string TileStore::CreateStageTables(int64_t n) {
  std::string err = Exec(db_, "CREATE TABLE IF NOT EXISTS " + Ident(MapTable(n)) +
                                  " (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
                                  "tile_id INTEGER PRIMARY KEY AUTOINCREMENT, tile_type INT, tile_data BLOB)");
  std::string err2 = Exec(db_, "CREATE TABLE IF NOT EXISTS " + Ident(TaskTable(n)) +
                                   " (id STRING UNIQUE, count INT, version DOUBLE, date DATE, maxY INT, minY INT)");
  return err.empty() ? err2 : err;
}

std::string TileStore::CreateTaskTable() {
  return Exec(db_,
              "CREATE TABLE IF NOT EXISTS task (id INTEGER PRIMARY KEY AUTOINCREMENT, type INT, count INT, "
              "version DOUBLE, language STRING, date DATE, maxLevel INT, minLevel INT)");
}

CountResult TileStore::CountMapTables() {
  CountResult r;
  sqlite3_stmt* st = nullptr;
  if (db_ == nullptr ||
      sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'map%'", -1,
                         &st, nullptr) != SQLITE_OK) {
    r.Error = ErrorOf(db_);
    return r;
  }
  if (sqlite3_step(st) == SQLITE_ROW) {
    r.Count = sqlite3_column_int64(st, 0);
  } else {
    r.Error = ErrorOf(db_);
  }
  sqlite3_finalize(st);
  return r;
}

CleanResult TileStore::CleanStage(const std::string& mapname, const std::string& taskname) {
  CleanResult r;
  if (std::string err = Exec(db_, "DELETE FROM " + Ident(mapname)); !err.empty()) {
    r.Error = err;
    // The counts follow CleanResult: 2 when the first delete fails, 1 when the second fails. A
    // failing prepare or reset below sets only Error.
    r.CleanErrLines = 2;
    return r;
  }
  if (std::string err = Exec(db_, "DELETE FROM " + Ident(taskname)); !err.empty()) {
    r.Error = err;
    r.CleanErrLines = 1;
    return r;
  }
  sqlite3_stmt* st = nullptr;
  // Setting the sequence back to 0 makes the next tile row of the emptied table get id 1 again.
  if (sqlite3_prepare_v2(db_, "UPDATE sqlite_sequence SET seq = 0 WHERE name = ?", -1, &st, nullptr) != SQLITE_OK) {
    r.Error = ErrorOf(db_);
    return r;
  }
  BindText(st, 1, mapname);
  r.Error = StepOnce(db_, st);
  sqlite3_finalize(st);
  return r;
}

// The writer carries the store's raw connection, so it must be finished or destroyed before the
// store is closed.
StageWriter TileStore::BeginStage(int64_t n) { return StageWriter(db_, n); }

std::string TileStore::CreateStageIndex(int64_t n) {
  // Without IF NOT EXISTS, a second call for the same n returns an error text.
  return Exec(db_, "CREATE INDEX " + Ident("map_index" + std::to_string(n)) + " ON " + Ident(MapTable(n)) +
                       " (zoom_level, tile_column, tile_row, tile_type, tile_data)");
}

std::string TileStore::InsertTaskSummary(const TaskSummary& s) {
  sqlite3_stmt* st = nullptr;
  if (db_ == nullptr ||
      sqlite3_prepare_v2(db_,
                         "INSERT INTO task (type, count, version, language, date, maxLevel, minLevel, id) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                         -1, &st, nullptr) != SQLITE_OK) {
    return ErrorOf(db_);
  }
  const auto& t = s.Type;
  if (t.is_string()) {
    BindText(st, 1, t.get<std::string>());
  } else if (t.is_number_integer() && !t.is_number_unsigned()) {
    sqlite3_bind_int64(st, 1, t.get<int64_t>());
  } else if (t.is_number_unsigned()) {
    uint64_t u = t.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) sqlite3_bind_int64(st, 1, static_cast<int64_t>(u));
    else sqlite3_bind_double(st, 1, static_cast<double>(u));
  } else if (t.is_number_float()) {
    sqlite3_bind_double(st, 1, t.get<double>());
  } else if (t.is_boolean()) {
    sqlite3_bind_int64(st, 1, t.get<bool>() ? 1 : 0);
  } else if (t.is_null()) {
    sqlite3_bind_null(st, 1);
  } else {
    // An object or array is bound as its JSON text.
    BindText(st, 1, t.dump());  // an object or array is kept as its JSON text
  }
  sqlite3_bind_int64(st, 2, s.Count);
  BindText(st, 3, s.Version);
  BindText(st, 4, s.Language);
  BindText(st, 5, s.Date);
  sqlite3_bind_int64(st, 6, s.MaxLevel);
  sqlite3_bind_int64(st, 7, s.MinLevel);
  if (s.Id) sqlite3_bind_int64(st, 8, *s.Id);
  else sqlite3_bind_null(st, 8);  // SQLite assigns the next id
  std::string err = StepOnce(db_, st);
  sqlite3_finalize(st);
  return err;
}

namespace {

// The integer of a one-value query; nullopt when it fails or gives no integer.
std::optional<int64_t> QueryInt(sqlite3* db, const std::string& sql, std::optional<int64_t> param = std::nullopt) {
  sqlite3_stmt* st = nullptr;
  // A prepare failure or missing connection gives nullopt, as does a result that is NULL or not an
  // integer.
  if (db == nullptr || sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
  if (param) sqlite3_bind_int64(st, 1, *param);
  std::optional<int64_t> v;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER) v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

}  // namespace

std::optional<int64_t> TileStore::NextTaskId() {
  // What AUTOINCREMENT would assign: one past the larger of the recorded sequence and the ids.
  return QueryInt(db_,
                  "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'task'), 0), "
                  "coalesce((SELECT max(id) FROM task), 0)) + 1");
}

bool TileStore::HasTaskRow(int64_t id) {
  // A query that fails counts as no row.
  return QueryInt(db_, "SELECT count(*) FROM task WHERE id = ?", id).value_or(0) > 0;
}

}  // namespace vantorix::downloader
