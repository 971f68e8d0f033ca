#include "utils/helpers/db.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <limits>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <sqlite3.h>

namespace quillon::db {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// Prepared statements kept per connection for reuse (the commands run the same few queries).
constexpr std::size_t kCachedStatements = 64;

// The text a statement is filed under: SQLite keeps a statement's text without what follows it
// (blanks, a semicolon), so both sides drop those.
std::string_view statement_key(std::string_view sql) {
  while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ' || sql.back() == '\n' || sql.back() == '\t' ||
                          sql.back() == '\r')) {
    sql.remove_suffix(1);
  }
  return sql;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Connections are used by one thread at a time, and SQLite's own locks of its memory statistics
// would be taken on every allocation of every thread: both are off before the first connection.
void configure_sqlite_once() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

// Statements of one connection finished with, reset and unbound, by SQL text. Only the thread
// that holds the connection touches it.
class StatementCache {
 public:
  ~StatementCache() {
    for (auto& [sql, statements] : idle_) {
      for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
    }
  }

  sqlite3_stmt* take(std::string_view sql) {
    const auto found = idle_.find(statement_key(sql));
    if (found == idle_.end() || found->second.empty()) return nullptr;
    sqlite3_stmt* statement = found->second.back();
    found->second.pop_back();
    --count_;
    return statement;
  }

  void give_back(sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // A text seen before finds its entry without a copy of the text. At most so many texts and
    // so many statements are kept.
    const std::string_view sql = statement_key(sqlite3_sql(statement));
    auto found = idle_.find(sql);
    if (count_ >= kCachedStatements || (found == idle_.end() && idle_.size() >= kCachedStatements)) {
      sqlite3_finalize(statement);
      return;
    }
    if (found == idle_.end()) found = idle_.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
    found->second.push_back(statement);
    ++count_;
  }

 private:
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> idle_;
  std::size_t count_ = 0;
};

// ---- errors

SqlError::SqlError(int code, int extended_code, std::string message, std::source_location where)
    : Error(fmt::format("error returned from database: (code: {}) {}", extended_code, message),
            where),
      code_(code),
      extended_code_(extended_code),
      message_(std::move(message)) {}

bool SqlError::is_constraint() const noexcept { return code_ == SQLITE_CONSTRAINT; }
bool SqlError::is_foreign_key() const noexcept {
  // ON DELETE RESTRICT is enforced by an internal trigger: SQLite reports it as
  // SQLITE_CONSTRAINT_TRIGGER with the foreign key's message.
  return extended_code_ == SQLITE_CONSTRAINT_FOREIGNKEY ||
         (code_ == SQLITE_CONSTRAINT && message_ == "FOREIGN KEY constraint failed");
}
bool SqlError::is_busy() const noexcept { return code_ == SQLITE_BUSY; }

bool is_busy_failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SqlError& error) {
    return error.is_busy();
  } catch (...) {
    return false;
  }
}

RowNotFound::RowNotFound(std::source_location where)
    : Error("no rows returned by a query that expected to return at least one row", where) {}

PoolTimedOut::PoolTimedOut(std::source_location where)
    : Error("pool timed out while waiting for an open connection", where) {}

// ---- connection

Connection::Connection(const std::filesystem::path& file, OpenMode mode)
    : cache_(std::make_unique<StatementCache>()) {
  configure_sqlite_once();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == OpenMode::ReadWriteCreate) flags |= SQLITE_OPEN_CREATE;
  const int result = sqlite3_open_v2(file.c_str(), &handle_, flags, nullptr);
  if (result != SQLITE_OK) {
    std::string message = fmt::format(
        "{} ({})", handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(result), file.string());
    const int extended = handle_ ? sqlite3_extended_errcode(handle_) : result;
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    throw SqlError(result & 0xff, extended, std::move(message));
  }
  try {
    sqlite3_busy_timeout(handle_, kBusyTimeoutMs);
    exec("PRAGMA foreign_keys = ON");
    // 16 MiB of pages per pooled connection (the default is 2 MiB): a whole catalog or a page
    // of the large lists with its indexes stays in memory between calls.
    exec("PRAGMA cache_size = -16384");
    // Reads the file header, so that a file that is not a database fails here and not at the
    // first query.
    exec("PRAGMA schema_version");
  } catch (...) {
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    throw;
  }
}

Connection::~Connection() {
  if (!handle_) return;
  cache_.reset();
  sqlite3_close_v2(handle_);
}

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (handle_) {
      cache_.reset();
      sqlite3_close_v2(handle_);
    }
    handle_ = std::exchange(other.handle_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

void Connection::throw_last_error(int result, std::source_location where) const {
  int extended = sqlite3_extended_errcode(handle_);
  if (extended == SQLITE_OK) extended = result;
  throw SqlError(extended & 0xff, extended, sqlite3_errmsg(handle_), where);
}

void Connection::exec(std::string_view sql) {
  const std::string text(sql);
  const int result = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) throw_last_error(result);
}

Statement Connection::prepare(std::string_view sql) { return Statement(*this, sql); }

std::int64_t Connection::changes() const { return sqlite3_changes64(handle_); }

bool Connection::is_autocommit() const { return sqlite3_get_autocommit(handle_) != 0; }

bool Connection::ping() noexcept {
  try {
    return prepare("SELECT 1").step();
  } catch (...) {
    return false;
  }
}

// ---- statement

Statement::Statement(Connection& connection, std::string_view sql)
    : connection_(&connection), cache_(connection.cache_.get()) {
  sqlite3* db = connection.raw();
  // The same text prepared before on this connection (its single statement checked then).
  handle_ = cache_->take(sql);
  if (handle_) return;
  const char* tail = nullptr;
  const int result =
      sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &handle_, &tail);
  if (result != SQLITE_OK) connection.throw_last_error(result);
  if (!handle_) throw Error(fmt::format("no statement in \"{}\"", sql));

  // Anything after the first statement must be blanks or comments: a second statement would
  // be silently ignored.
  const char* end = sql.data() + sql.size();
  while (tail && tail < end) {
    sqlite3_stmt* extra = nullptr;
    const char* next = nullptr;
    const int rest = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &extra, &next);
    if (rest != SQLITE_OK || extra) {
      sqlite3_finalize(extra);
      sqlite3_finalize(handle_);
      handle_ = nullptr;
      throw Error(fmt::format("more than one statement in \"{}\"", sql));
    }
    if (next == tail) break;
    tail = next;
  }
}

Statement::~Statement() {
  if (handle_) cache_->give_back(handle_);
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), cache_(other.cache_), handle_(std::exchange(other.handle_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (handle_) cache_->give_back(handle_);
    connection_ = other.connection_;
    cache_ = other.cache_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void Statement::check_bind(int result, int index) {
  if (result == SQLITE_RANGE) {
    throw Error(fmt::format("placeholder {} is out of range (the statement has {})", index,
                            sqlite3_bind_parameter_count(handle_)));
  }
  if (result != SQLITE_OK) connection_->throw_last_error(result);
}

Statement& Statement::bind(int index, const Value& value) {
  std::visit(
      [&](const auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          bind_null(index);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          bind_int64(index, held);
        } else if constexpr (std::is_same_v<T, double>) {
          bind_double(index, held);
        } else if constexpr (std::is_same_v<T, std::string>) {
          bind_text(index, held);
        } else {
          bind_blob(index, held.data(), held.size());
        }
      },
      value.storage());
  return *this;
}

Statement& Statement::bind_null(int index) {
  check_bind(sqlite3_bind_null(handle_, index), index);
  return *this;
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(handle_, index, value), index);
  return *this;
}

Statement& Statement::bind_double(int index, double value) {
  check_bind(sqlite3_bind_double(handle_, index, value), index);
  return *this;
}

Statement& Statement::bind_text(int index, std::string_view value) {
  // A null pointer would bind NULL; an empty text stays an empty text.
  const char* data = value.data() ? value.data() : "";
  check_bind(sqlite3_bind_text64(handle_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
             index);
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  // A null pointer would bind NULL; an empty blob stays an empty blob.
  static const char kEmpty = 0;
  check_bind(sqlite3_bind_blob64(handle_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT),
             index);
  return *this;
}

Statement& Statement::bind_all(const std::vector<Value>& values) {
  const int expected = sqlite3_bind_parameter_count(handle_);
  if (static_cast<std::size_t>(expected) != values.size()) {
    throw Error(
        fmt::format("the statement takes {} values, {} were given", expected, values.size()));
  }
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i) + 1, values[i]);
  return *this;
}

bool Statement::step() {
  // A write outside a transaction queues like a transaction's.
  std::optional<detail::WriteTurn> turn;
  if (sqlite3_get_autocommit(connection_->raw()) != 0 && sqlite3_stmt_readonly(handle_) == 0 &&
      sqlite3_stmt_busy(handle_) == 0) {
    turn.emplace(connection_->raw());
  }
  const int result = sqlite3_step(handle_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  connection_->throw_last_error(result);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() { sqlite3_reset(handle_); }

int Statement::column_count() const { return sqlite3_column_count(handle_); }

std::string_view Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(handle_, index);
  return name ? std::string_view(name) : std::string_view();
}

int Statement::column_index(std::string_view name) const {
  const int count = column_count();
  for (int i = 0; i < count; ++i) {
    if (column_name(i) == name) return i;
  }
  throw DecodeError(fmt::format("no column found for name: {}", name));
}

int Statement::column_type(int index) const { return sqlite3_column_type(handle_, index); }

bool Statement::is_null(int index) const { return column_type(index) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int index) const {
  const int type = column_type(index);
  if (type != SQLITE_INTEGER) {
    throw DecodeError(fmt::format("column \"{}\": expected INTEGER, found {}", column_name(index),
                                  type_name(type)));
  }
  return sqlite3_column_int64(handle_, index);
}

double Statement::column_double(int index) const {
  const int type = column_type(index);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    throw DecodeError(
        fmt::format("column \"{}\": expected REAL, found {}", column_name(index), type_name(type)));
  }
  return sqlite3_column_double(handle_, index);
}

std::string Statement::column_text(int index) const {
  const int type = column_type(index);
  if (type == SQLITE_NULL) {
    throw DecodeError(fmt::format("column \"{}\": expected TEXT, found NULL", column_name(index)));
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, index));
  const int size = sqlite3_column_bytes(handle_, index);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

Blob Statement::column_blob(int index) const {
  const int type = column_type(index);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
    throw DecodeError(
        fmt::format("column \"{}\": expected BLOB, found {}", column_name(index), type_name(type)));
  }
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_, index));
  const int size = sqlite3_column_bytes(handle_, index);
  return data ? Blob(data, data + size) : Blob();
}

Value Statement::column_value(int index) const {
  switch (column_type(index)) {
    case SQLITE_INTEGER:
      return Value(sqlite3_column_int64(handle_, index));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(handle_, index));
    case SQLITE_TEXT:
      return Value(column_text(index));
    case SQLITE_BLOB:
      return Value(column_blob(index));
    default:
      return Value();
  }
}

// ---- transaction

namespace detail {

namespace {
// How long a writer of this process waits for those queued before it. Turns are short, so only
// a writer that holds its transaction open while it waits for something else comes near it.
constexpr std::chrono::seconds kQueueTimeout{30};
}  // namespace

// The writers of this process to one database file, served first come, first served: SQLite's
// busy handler polls, so a writer that is not scheduled when the lock comes free would lose it
// to one that asks again at once, however long it has waited.
class WriteQueue {
 public:
  // Returns once every writer queued before has left; throws SqlError (busy) after kQueueTimeout.
  std::uint64_t enter() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_++;
    waiting_.push_back(ticket);
    if (!changed_.wait_for(lock, kQueueTimeout, [&] { return waiting_.front() == ticket; })) {
      waiting_.erase(std::ranges::find(waiting_, ticket));
      lock.unlock();
      changed_.notify_all();
      throw SqlError(SQLITE_BUSY, SQLITE_BUSY, "the writers queued before this one did not finish");
    }
    return ticket;
  }

  void leave() {
    {
      std::lock_guard lock(mutex_);
      waiting_.pop_front();
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;
  std::deque<std::uint64_t> waiting_;
};

namespace {

// The queue of `connection`'s database file; none for a private one (in memory, temporary).
WriteQueue* write_queue_of(sqlite3* connection) {
  const char* file = sqlite3_db_filename(connection, "main");
  if (file == nullptr || *file == '\0') return nullptr;
  static std::mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<WriteQueue>> queues;
  std::lock_guard lock(mutex);
  auto& queue = queues[file];
  if (!queue) queue = std::make_unique<WriteQueue>();
  return queue.get();
}

// The queues this thread has its turn in: a thread that writes again on another connection while
// its own transaction is open takes no second turn (it would wait for itself); SQLite's busy
// time-out decides, as it does between processes.
thread_local std::vector<WriteQueue*> turns_held;

}  // namespace

WriteTurn::WriteTurn(sqlite3* connection) : queue_(write_queue_of(connection)) {
  if (queue_ == nullptr || std::ranges::find(turns_held, queue_) != turns_held.end()) {
    queue_ = nullptr;
    return;
  }
  queue_->enter();
  turns_held.push_back(queue_);
}

WriteTurn::~WriteTurn() { release(); }

void WriteTurn::release() noexcept {
  if (queue_ == nullptr) return;
  // Released on the thread that took it, unless a transaction moved between threads.
  if (const auto held = std::ranges::find(turns_held, queue_); held != turns_held.end()) turns_held.erase(held);
  std::exchange(queue_, nullptr)->leave();
}

OpenTransaction::OpenTransaction(Connection& connection, std::string_view begin, bool writes) : connection_(connection) {
  if (writes) turn_.emplace(connection_.raw());
  connection_.exec(begin);
}

OpenTransaction::~OpenTransaction() {
  if (!open_) return;
  try {
    connection_.exec("ROLLBACK");
  } catch (...) {
    // SQLite may already have rolled back on its own (after a full disk, for one); a read
    // transaction wrote nothing to repair.
  }
}

void OpenTransaction::end() {
  connection_.exec("COMMIT");
  open_ = false;
  turn_.reset();
}

}  // namespace detail

// ---- pooled connection

PooledConnection::PooledConnection(std::shared_ptr<Pool> pool,
                                   std::unique_ptr<Connection> connection,
                                   std::chrono::steady_clock::time_point opened_at)
    : pool_(std::move(pool)), connection_(std::move(connection)), opened_at_(opened_at) {}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::move(other.connection_)),
      opened_at_(other.opened_at_) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
    opened_at_ = other.opened_at_;
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() noexcept {
  if (pool_ && connection_) pool_->release(std::move(connection_), opened_at_);
  connection_.reset();
  pool_.reset();
}

// ---- pool

std::shared_ptr<Pool> Pool::open(const std::filesystem::path& file, PoolOptions options,
                                 std::unique_ptr<Connection> first) {
  auto pool = std::make_shared<Pool>(Key{}, file, options);
  if (!first) {
    pool->acquire();
    return pool;
  }
  {
    std::lock_guard lock(pool->mutex_);
    ++pool->open_count_;
  }
  pool->release(std::move(first), std::chrono::steady_clock::now());
  return pool;
}

Pool::Pool(Key, std::filesystem::path file, PoolOptions options)
    : file_(std::move(file)), options_(options) {
  reaper_ = std::jthread([this](std::stop_token stop) { reap(stop); });
}

Pool::~Pool() {
  reaper_.request_stop();
  if (reaper_.joinable()) reaper_.join();
}

std::size_t Pool::size() const {
  std::lock_guard lock(mutex_);
  return open_count_;
}

std::size_t Pool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t Pool::waiting_count() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

bool Pool::expired(const Idle& idle, std::chrono::steady_clock::time_point now) const {
  return now - idle.idle_since >= options_.idle_timeout ||
         now - idle.opened_at >= options_.max_lifetime;
}

PooledConnection Pool::acquire() {
  const auto deadline = std::chrono::steady_clock::now() + options_.acquire_timeout;
  std::optional<Idle> taken;
  {
    std::unique_lock lock(mutex_);
    if (waiters_.empty() && !idle_.empty()) {
      taken = std::move(idle_.back());
      idle_.pop_back();
    } else if (waiters_.empty() && open_count_ < options_.max_connections) {
      ++open_count_;
    } else {
      Waiter me;
      waiters_.push_back(&me);
      const bool served =
          me.ready.wait_until(lock, deadline, [&] { return me.handed || me.may_open; });
      if (!served) {
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
        throw PoolTimedOut();
      }
      taken = std::move(me.handed);
    }
  }
  if (!taken) return open_new();
  const auto now = std::chrono::steady_clock::now();
  // One that outlived its limits or no longer answers is replaced by a new one in its place.
  if (expired(*taken, now) || !taken->connection->ping()) {
    taken.reset();
    return open_new();
  }
  return lend(std::move(*taken));
}

PooledConnection Pool::lend(Idle idle) {
  return PooledConnection(shared_from_this(), std::move(idle.connection), idle.opened_at);
}

PooledConnection Pool::open_new() {
  try {
    auto connection = std::make_unique<Connection>(file_, OpenMode::ReadWrite);
    return PooledConnection(shared_from_this(), std::move(connection),
                            std::chrono::steady_clock::now());
  } catch (...) {
    std::lock_guard lock(mutex_);
    --open_count_;
    pass_on_free_place();
    throw;
  }
}

void Pool::pass_on_free_place() {
  if (waiters_.empty() || open_count_ >= options_.max_connections) return;
  Waiter* first = waiters_.front();
  waiters_.pop_front();
  ++open_count_;
  first->may_open = true;
  first->ready.notify_one();
}

void Pool::release(std::unique_ptr<Connection> connection,
                   std::chrono::steady_clock::time_point opened_at) noexcept {
  bool keep = true;
  // A caller that left a transaction open must not hand it to the next one.
  if (!connection->is_autocommit()) {
    try {
      connection->exec("ROLLBACK");
    } catch (...) {
      keep = false;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - opened_at >= options_.max_lifetime) keep = false;

  std::unique_ptr<Connection> to_close;
  {
    std::lock_guard lock(mutex_);
    if (!keep) {
      to_close = std::move(connection);
      --open_count_;
      pass_on_free_place();
    } else if (!waiters_.empty()) {
      Waiter* first = waiters_.front();
      waiters_.pop_front();
      first->handed = Idle{std::move(connection), opened_at, now};
      first->ready.notify_one();
    } else {
      idle_.push_back(Idle{std::move(connection), opened_at, now});
      ++idle_generation_;
      const auto due = std::min(now + options_.idle_timeout, opened_at + options_.max_lifetime);
      if (due < reaper_due_) reaper_wake_.notify_all();
    }
  }
}

void Pool::reap(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Connection>> to_close;
    auto due = std::chrono::steady_clock::time_point::max();
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (expired(*it, now)) {
        to_close.push_back(std::move(it->connection));
        it = idle_.erase(it);
        --open_count_;
        pass_on_free_place();
      } else {
        due = std::min(
            {due, it->idle_since + options_.idle_timeout, it->opened_at + options_.max_lifetime});
        ++it;
      }
    }
    if (!to_close.empty()) {
      lock.unlock();
      to_close.clear();
      lock.lock();
      continue;
    }
    reaper_due_ = due;
    const auto seen = idle_generation_;
    const auto changed = [&] { return idle_generation_ != seen; };
    if (due == std::chrono::steady_clock::time_point::max()) {
      reaper_wake_.wait(lock, stop, changed);
    } else {
      reaper_wake_.wait_until(lock, stop, due, changed);
    }
  }
}

// ---- fetch helpers

std::int64_t execute(Connection& connection, std::string_view sql,
                     const std::vector<Value>& values) {
  Statement statement(connection, sql);
  statement.bind_all(values);
  statement.run();
  return connection.changes();
}

std::int64_t execute(Pool& pool, std::string_view sql, const std::vector<Value>& values) {
  auto connection = pool.acquire();
  return execute(*connection, sql, values);
}

std::int32_t fetch_count(Connection& connection, std::string_view sql,
                         const std::vector<Value>& values) {
  Statement statement(connection, sql);
  statement.bind_all(values);
  if (!statement.step()) throw RowNotFound();
  const std::int64_t count = statement.column_int64("count");
  if (count < std::numeric_limits<std::int32_t>::min() ||
      count > std::numeric_limits<std::int32_t>::max()) {
    throw DecodeError(
        fmt::format("column \"count\": {} is out of range for a 32-bit integer", count));
  }
  return static_cast<std::int32_t>(count);
}

std::int32_t fetch_count(Pool& pool, std::string_view sql, const std::vector<Value>& values) {
  auto connection = pool.acquire();
  return fetch_count(*connection, sql, values);
}

}  // namespace quillon::db
