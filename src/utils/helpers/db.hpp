#pragma once

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "utils/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quillon::db {

// A failure reported by SQLite, with its primary and extended result codes.
// what() reads "error returned from database: (code: <extended>) <SQLite's message>".
class SqlError : public Error {
 public:
  SqlError(int code, int extended_code, std::string message,
           std::source_location where = std::source_location::current());

  int code() const noexcept { return code_; }
  int extended_code() const noexcept { return extended_code_; }
  // SQLite's own text, without the prefix of what().
  const std::string& message() const noexcept { return message_; }

  // NOT NULL, CHECK, UNIQUE/PRIMARY KEY and FOREIGN KEY failures.
  bool is_constraint() const noexcept;
  // A reference to a missing row, or the deletion of a row still referenced (RESTRICT).
  bool is_foreign_key() const noexcept;
  // Another connection held the database past this one's busy timeout.
  bool is_busy() const noexcept;

 private:
  int code_;
  int extended_code_;
  std::string message_;
};

// Whether `failure` is an SqlError for a database that stayed busy: not a fault of the program,
// so it is answered with kBusyDatabaseText and logged as an error, not as a panic.
bool is_busy_failure(const std::exception_ptr& failure);
inline constexpr std::string_view kBusyDatabaseText =
    "The database stayed busy with other work, so this was not done; please try again.";

// A query that had to answer a row answered none.
class RowNotFound : public Error {
 public:
  explicit RowNotFound(std::source_location where = std::source_location::current());
};

// A column is missing, NULL where a value is needed, of another type, or out of range.
class DecodeError : public Error {
 public:
  using Error::Error;
};

// No connection became free within the pool's waiting time.
class PoolTimedOut : public Error {
 public:
  explicit PoolTimedOut(std::source_location where = std::source_location::current());
};

using Blob = std::vector<std::uint8_t>;

// A value bound to a `?` placeholder or read from a column. Booleans bind as 1 and 0.
class Value {
 public:
  using Storage = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

  Value() : storage_(nullptr) {}
  Value(std::nullptr_t) : storage_(nullptr) {}
  template <std::integral T>
  Value(T number) : storage_(static_cast<std::int64_t>(number)) {}
  template <std::floating_point T>
  Value(T number) : storage_(static_cast<double>(number)) {}
  Value(const char* text) : storage_(std::string(text)) {}
  Value(std::string_view text) : storage_(std::string(text)) {}
  Value(std::string text) : storage_(std::move(text)) {}
  Value(Blob bytes) : storage_(std::move(bytes)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }
  const Storage& storage() const { return storage_; }
  bool operator==(const Value&) const = default;

 private:
  Storage storage_;
};

enum class OpenMode {
  // The file must exist (pool connections).
  ReadWrite,
  // The file is created when missing (the start-up step only).
  ReadWriteCreate,
};

class Statement;

class StatementCache;

// One SQLite connection, with foreign keys enforced and a 5-second busy timeout. The path is
// a plain file name (no URI form). A connection is used by one thread at a time (the pool lends it
// to one caller), so it is opened without SQLite's per-call locking; it keeps the statements it
// prepared for their next use.
class Connection {
 public:
  explicit Connection(const std::filesystem::path& file, OpenMode mode = OpenMode::ReadWrite);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a batch of statements without parameters.
  void exec(std::string_view sql);
  // Prepares exactly one statement.
  Statement prepare(std::string_view sql);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // False while a transaction is open.
  bool is_autocommit() const;
  // A cheap check that the connection still answers (its statement is prepared once).
  bool ping() noexcept;

  sqlite3* raw() const { return handle_; }

  // The error SQLite last recorded on this connection.
  [[noreturn]] void throw_last_error(
      int result, std::source_location where = std::source_location::current()) const;

 private:
  friend class Statement;

  sqlite3* handle_ = nullptr;
  // Moves with the handle; a statement gives itself back to it.
  std::unique_ptr<StatementCache> cache_;
};

// A prepared statement. Placeholders are bound by position, from 1.
class Statement {
 public:
  Statement(Connection& connection, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const Value& value);
  Statement& bind_null(int index);
  Statement& bind_int64(int index, std::int64_t value);
  Statement& bind_double(int index, double value);
  Statement& bind_text(int index, std::string_view value);
  Statement& bind_blob(int index, const void* data, std::size_t size);
  // Binds values[i] to placeholder i + 1; the count must match the statement's.
  Statement& bind_all(const std::vector<Value>& values);

  // Advances to the next row: true when a row is there, false when the statement is done.
  bool step();
  // Runs a statement that answers no rows to its end.
  void run();
  // Makes the statement ready to run again; bindings stay.
  void reset();

  int column_count() const;
  std::string_view column_name(int index) const;
  // The index of a result column by name; throws DecodeError when there is none.
  int column_index(std::string_view name) const;

  bool is_null(int index) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;
  Blob column_blob(int index) const;
  Value column_value(int index) const;

  bool is_null(std::string_view name) const { return is_null(column_index(name)); }
  std::int64_t column_int64(std::string_view name) const {
    return column_int64(column_index(name));
  }
  double column_double(std::string_view name) const { return column_double(column_index(name)); }
  std::string column_text(std::string_view name) const { return column_text(column_index(name)); }
  Blob column_blob(std::string_view name) const { return column_blob(column_index(name)); }
  Value column_value(std::string_view name) const { return column_value(column_index(name)); }

  sqlite3_stmt* raw() const { return handle_; }

 private:
  void check_bind(int result, int index);

  Connection* connection_ = nullptr;
  StatementCache* cache_ = nullptr;
  sqlite3_stmt* handle_ = nullptr;
};

namespace detail {

class WriteQueue;

// This thread's place at the head of the first-come queue of this process's writers to a
// database file, from construction (which waits for it) to release.
class WriteTurn {
 public:
  explicit WriteTurn(sqlite3* connection);
  ~WriteTurn();
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;
  void release() noexcept;

 private:
  WriteQueue* queue_;
};

// A transaction opened by `begin` on construction and rolled back on destruction unless end()
// was reached.
class OpenTransaction {
 public:
  OpenTransaction(const OpenTransaction&) = delete;
  OpenTransaction& operator=(const OpenTransaction&) = delete;

 protected:
  // `writes`: `begin` takes the write lock, after the writers of this process queued before.
  OpenTransaction(Connection& connection, std::string_view begin, bool writes);
  ~OpenTransaction();
  // COMMIT.
  void end();

 private:
  Connection& connection_;
  std::optional<WriteTurn> turn_;
  bool open_ = true;
};

}  // namespace detail

// BEGIN IMMEDIATE on construction, so that a group that reads and then writes takes the write
// lock first and never fails half-way on a lock upgrade; rolls back unless committed.
class Transaction : detail::OpenTransaction {
 public:
  explicit Transaction(Connection& connection) : OpenTransaction(connection, "BEGIN IMMEDIATE", true) {}

  void commit() { end(); }
};

// BEGIN (deferred) around a group of reads, so that all of them see one state of the database
// without taking the write lock; finish() ends it, and leaving early rolls back (nothing was
// written).
class ReadSnapshot : detail::OpenTransaction {
 public:
  explicit ReadSnapshot(Connection& connection) : OpenTransaction(connection, "BEGIN", false) {}

  void finish() { end(); }
};


struct PoolOptions {
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
  std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
};

class Pool;

// A connection lent by the pool; it goes back when this is destroyed.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&& other) noexcept;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }
  Connection& get() const { return *connection_; }

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection,
                   std::chrono::steady_clock::time_point opened_at);
  void give_back() noexcept;

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> connection_;
  std::chrono::steady_clock::time_point opened_at_;
};

// The program's shared pool of connections to one database file. Safe for use by many threads;
// waiting callers are served first come, first served.
class Pool : public std::enable_shared_from_this<Pool> {
  struct Key {};

 public:
  // Opens one connection and returns it to the pool at once, so that a file that cannot be
  // opened fails here; `first`, a connection already open on the file, is taken in its place.
  static std::shared_ptr<Pool> open(const std::filesystem::path& file, PoolOptions options = {},
                                    std::unique_ptr<Connection> first = nullptr);

  Pool(Key, std::filesystem::path file, PoolOptions options);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Waits at most the pool's acquire timeout; throws PoolTimedOut, or SqlError when a new
  // connection cannot be opened.
  PooledConnection acquire();

  // Connections open now, lent and idle.
  std::size_t size() const;
  std::size_t idle_count() const;
  // Callers queued for a connection.
  std::size_t waiting_count() const;
  const PoolOptions& options() const { return options_; }

 private:
  friend class PooledConnection;

  struct Idle {
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point opened_at;
    std::chrono::steady_clock::time_point idle_since;
  };
  // A queued caller; the releaser hands it a connection or the right to open one.
  struct Waiter {
    std::condition_variable ready;
    std::optional<Idle> handed;
    bool may_open = false;
  };

  PooledConnection lend(Idle idle);
  PooledConnection open_new();
  void release(std::unique_ptr<Connection> connection,
               std::chrono::steady_clock::time_point opened_at) noexcept;
  // Called with the lock held after a connection closed: its place goes to the first waiter.
  void pass_on_free_place();
  bool expired(const Idle& idle, std::chrono::steady_clock::time_point now) const;
  void reap(std::stop_token stop);

  const std::filesystem::path file_;
  const PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable_any reaper_wake_;
  std::deque<Idle> idle_;
  std::deque<Waiter*> waiters_;
  std::size_t open_count_ = 0;
  // Bumped whenever a connection becomes idle; the reaper sleeps until its earliest deadline.
  std::uint64_t idle_generation_ = 0;
  std::chrono::steady_clock::time_point reaper_due_ = std::chrono::steady_clock::time_point::max();
  std::jthread reaper_;
};

// Runs one statement with `values` bound and answers the number of rows it changed.
std::int64_t execute(Connection& connection, std::string_view sql,
                     const std::vector<Value>& values = {});
std::int64_t execute(Pool& pool, std::string_view sql, const std::vector<Value>& values = {});

// The first row read by `read(Statement&)`; RowNotFound when there is none.
template <class Read>
auto fetch_one(Connection& connection, std::string_view sql, const std::vector<Value>& values,
               Read&& read) {
  Statement statement(connection, sql);
  statement.bind_all(values);
  if (!statement.step()) throw RowNotFound();
  return read(statement);
}

// The first row read by `read(Statement&)`, or nothing.
template <class Read>
auto fetch_optional(Connection& connection, std::string_view sql, const std::vector<Value>& values,
                    Read&& read) -> std::optional<decltype(read(std::declval<Statement&>()))> {
  Statement statement(connection, sql);
  statement.bind_all(values);
  if (!statement.step()) return std::nullopt;
  return read(statement);
}

// Every row, each read by `read(Statement&)`.
template <class Read>
auto fetch_all(Connection& connection, std::string_view sql, const std::vector<Value>& values,
               Read&& read) -> std::vector<decltype(read(std::declval<Statement&>()))> {
  Statement statement(connection, sql);
  statement.bind_all(values);
  std::vector<decltype(read(std::declval<Statement&>()))> rows;
  while (statement.step()) rows.push_back(read(statement));
  return rows;
}

template <class Read>
auto fetch_one(Pool& pool, std::string_view sql, const std::vector<Value>& values, Read&& read) {
  auto connection = pool.acquire();
  return fetch_one(*connection, sql, values, std::forward<Read>(read));
}
template <class Read>
auto fetch_optional(Pool& pool, std::string_view sql, const std::vector<Value>& values,
                    Read&& read) {
  auto connection = pool.acquire();
  return fetch_optional(*connection, sql, values, std::forward<Read>(read));
}
template <class Read>
auto fetch_all(Pool& pool, std::string_view sql, const std::vector<Value>& values, Read&& read) {
  auto connection = pool.acquire();
  return fetch_all(*connection, sql, values, std::forward<Read>(read));
}

// Runs a statement that answers one row and reads its column `count` as a 32-bit signed
// integer. A missing row (RowNotFound), a missing or NULL column or a value outside the
// 32-bit range (DecodeError) is a failure.
std::int32_t fetch_count(Connection& connection, std::string_view sql,
                         const std::vector<Value>& values = {});
std::int32_t fetch_count(Pool& pool, std::string_view sql, const std::vector<Value>& values = {});

}  // namespace quillon::db
