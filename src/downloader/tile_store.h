// TileStore is the SQLite tile database (mapTiles.db): opening, stage tables, stage transactions,
// the task summary row. The connection is serialized (full mutex), so several threads may call it,
// but a StageWriter belongs to the one thread that runs the stage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "downloader/tile.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vantorix::downloader {

// Size of the file at path in bytes; nullopt when it cannot be read.
std::optional<int64_t> FileSize(const std::string& path);

// Result of counting the stage tables; Error is non-empty when the count could not be read.
struct CountResult {
  int64_t Count = 0;
  std::string Error;
};

// Result of emptying one stage. CleanErrLines is how many "clean err" lines the caller prints:
// one per statement skipped because an earlier one failed (2 when the first failed, 1 when the
// second failed, 0 otherwise; a failing third statement is not reported).
struct CleanResult {
  int CleanErrLines = 0;
  std::string Error;
};

// The values of one row of the table `task`.
struct TaskSummary {
  nlohmann::ordered_json Type;  // bound in the form received: text, integer, real, null
  int64_t Count = 0;
  std::string Version;
  std::string Language;
  std::string Date;  // "YYYY-MM-DD HH:MM:SS", local time
  int64_t MaxLevel = 0;
  int64_t MinLevel = 0;
  std::optional<int64_t> Id;  // the row's id; SQLite assigns the next one when absent
};

class TileStore;

// One stage's transaction on map N / task N. Made by TileStore::BeginStage; the tile insert is
// prepared once and reused for every tile. Destroying a writer that was not finished rolls back.
class StageWriter {
 public:
  StageWriter(StageWriter&& other) noexcept;
  StageWriter& operator=(StageWriter&&) = delete;
  StageWriter(const StageWriter&) = delete;
  ~StageWriter();

  // Empty when the transaction began and both statements were prepared.
  const std::string& Error() const { return error_; }

  // Inserts one tile row; returns the error text, empty on success.
  std::string SaveTile(const Tile& t);

  // Writes the summary row (id 1, count, version, date, maxY, minY; nullopt binds NULL) and
  // commits. Returns the first error text, empty on success; the commit is tried in any case.
  std::string Finish(int64_t count, const std::string& version, const std::string& date,
                     const std::optional<std::string>& maxY, const std::optional<std::string>& minY);

 private:
  friend class TileStore;
  StageWriter(sqlite3* db, int64_t n);
  void Release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* tileInsert_ = nullptr;
  sqlite3_stmt* summaryInsert_ = nullptr;
  bool open_ = false;  // a transaction is open
  std::string error_;
};

class TileStore {
 public:
  // Busy time-out of every connection, in milliseconds.
  static constexpr int kBusyTimeoutMs = 9999999;

  TileStore() = default;
  ~TileStore();
  TileStore(const TileStore&) = delete;
  TileStore& operator=(const TileStore&) = delete;

  // Opens (creating if missing) with the store's settings: serialized, busy time-out, synchronous
  // FULL and a crash-safe rollback journal. Returns the error text, empty on success.
  std::string Open(const std::string& path);
  bool IsOpen() const { return db_ != nullptr; }
  void Close();

  // CREATE TABLE IF NOT EXISTS of map N then task N, or of task. Error text, empty on success.
  std::string CreateStageTables(int64_t n);
  std::string CreateTaskTable();

  // Tables (type 'table') whose name is LIKE 'map%'.
  CountResult CountMapTables();

  // Empties one stage: delete from mapname, delete from taskname, reset the sqlite_sequence row of
  // mapname; each statement runs only if none before it failed.
  CleanResult CleanStage(const std::string& mapname, const std::string& taskname);

  // Begins the deferred transaction of stage table number n and prepares its two inserts.
  StageWriter BeginStage(int64_t n);

  // CREATE INDEX map_index N on map N over the five data columns. Error text, empty on success.
  std::string CreateStageIndex(int64_t n);

  // Inserts one row into `task`. Error text, empty on success.
  std::string InsertTaskSummary(const TaskSummary& s);
  // The id the next row of `task` gets when SQLite assigns it; nullopt when it cannot be read.
  std::optional<int64_t> NextTaskId();
  // Whether `task` holds a row with this id.
  bool HasTaskRow(int64_t id);

  // The raw handle, for tests and tools that inspect the file; owned by the store.
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vantorix::downloader
