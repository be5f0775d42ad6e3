#include "store/PostgresEngine.h"

#include "store/StoreError.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <utility>

#include <libpq-fe.h>
#include <poll.h>

namespace store_engine {
namespace {

// Waits on the connection's socket until the answer time of one step is over, in slices, telling the
// observer how long it has waited once that is worth showing, and that it ended.
class ServerWait {
public:
    // `waiting` is the connection's mark that a step waits on it, set while this lives.
    ServerWait(const ServerWaitObserver& observer, bool& waiting)
        : observer_(observer), waiting_(waiting), start_(std::chrono::steady_clock::now()),
          deadline_(start_ + ServerAnswerTime()) {
        waiting_ = true;
    }
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;
    ~ServerWait() {
        waiting_ = false;
        if (told_)
            observer_(waited(), true);
    }

    // True when the socket is ready for `events` before the deadline.
    bool until(int socket, short events) {
        constexpr std::chrono::milliseconds kSlice{100};
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready{socket, events, 0};
            const int slice = static_cast<int>(observer_ ? std::min(left, kSlice).count() : left.count());
            const int found = ::poll(&ready, 1, slice);
            if (found > 0)
                return true;
            if (found < 0 && errno != EINTR)
                return false;
            if (observer_ && waited() >= kServerWaitShownAfter) {
                told_ = true;
                observer_(waited(), false);
            }
        }
    }

private:
    std::chrono::milliseconds waited() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start_);
    }

    const ServerWaitObserver& observer_;
    bool& waiting_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point deadline_;
    bool told_ = false;
};

// Every write step of every counter takes this lock first, so write steps follow one another as they do on
// a file: no two counters change the same bill at once, and none has to retry.
constexpr qint64 kWriteLock = 0x636a706f735f7772; // "cjpos_wr"

QString connectionLost(const QString& detail) {
    return QStringLiteral(
               "与数据库服务器的连接中断，这次操作没有完成（%1）。请检查网络和数据库服务器，然后重试。")
        .arg(detail.trimmed());
}

// libpq's result, freed when it goes out of scope.
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class PostgresConnection;

class PostgresStatement final : public PreparedStatement {
public:
    PostgresStatement(PostgresConnection& connection, QByteArray sql)
        : connection_(connection), sql_(std::move(sql)) {}

    void bindText(int index, const QString& value) override { slot(index) = value.toUtf8(); }
    void bindInteger(int index, qint64 value) override { slot(index) = QByteArray::number(value); }
    void bindNull(int index) override { slot(index) = QByteArray(); }
    bool next() override;
    void finish() override {
        result_.reset();
        row_ = -1;
    }
    void reset() override {
        finish();
        values_.clear();
    }
    QString text(int column) const override {
        return QString::fromUtf8(PQgetvalue(result_.get(), row_, column),
                                 PQgetlength(result_.get(), row_, column));
    }
    qint64 integer(int column) const override {
        const char* value = PQgetvalue(result_.get(), row_, column);
        if (value[0] == 't' && value[1] == 0)
            return 1;
        return QByteArray(value).split('.').value(0).toLongLong();
    }
    bool isNull(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
    int columnCount() const override { return result_ ? PQnfields(result_.get()) : 0; }
    QString columnName(int column) const override {
        return result_ ? QString::fromUtf8(PQfname(result_.get(), column)) : QString();
    }

private:
    // A bound value; a null QByteArray stands for SQL NULL.
    QByteArray& slot(int index) {
        if (values_.size() < index)
            values_.resize(index);
        return values_[index - 1];
    }

    PostgresConnection& connection_;
    QByteArray sql_;
    QList<QByteArray> values_;
    Result result_;
    int row_ = -1;
};

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(PGconn* connection)
        : connection_(connection), printNotice_(PQsetNoticeReceiver(connection, &receiveNotice, this)) {}
    ~PostgresConnection() override { PQfinish(connection_); }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    std::unique_ptr<PreparedStatement> prepare(const char* sql) override {
        return std::make_unique<PostgresStatement>(*this, TranslateForPostgres(sql));
    }

    // Runs one statement with text values; throws StoreError with the server's explanation.
    Result run(const QByteArray& sql, const QList<QByteArray>& values) {
        ensureConnected();
        std::vector<const char*> pointers;
        pointers.reserve(static_cast<size_t>(values.size()));
        for (const QByteArray& value : values)
            pointers.push_back(value.isNull() ? nullptr : value.constData());
        const bool sent = PQsendQueryParams(connection_, sql.constData(), static_cast<int>(values.size()),
                                            nullptr, pointers.data(), nullptr, nullptr, 0) != 0;
        Result result = answerTo(sent);
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const QString message = errorOf(result.get());
            throw StoreError(QStringLiteral("数据库读写失败：%1").arg(message));
        }
        const char* tuples = PQcmdTuples(result.get());
        changes_ = tuples && tuples[0] ? QByteArray(tuples).toLongLong() : 0;
        if (sql.startsWith("INSERT") || sql.startsWith("UPDATE") || sql.startsWith("DELETE"))
            ownChanges_ += changes_;
        return result;
    }

    void exec(const char* sql) override {
        // Several statements in one text run as a simple query, as written: only the server's own
        // definitions come this way.
        const QByteArray raw(sql);
        if (raw.startsWith("ROLLBACK;"))
            pendingNotices_.clear();
        // A connection given up mid-step took its transaction with it: the server rolls it back when the
        // connection ends, so undoing it costs no reconnect while the server is out of reach.
        if (answerLate_ && (raw.startsWith("ROLLBACK") || raw.startsWith("RELEASE")))
            return;
        if (raw.count(';') > 1) {
            simpleQuery(raw);
            return;
        }
        run(TranslateForPostgres(raw), {});
    }
    void beginWrite() override {
        // One round trip: a counter's edit is a handful of them, and each costs on a network.
        simpleQuery("BEGIN; SELECT pg_advisory_xact_lock(" + QByteArray::number(kWriteLock) + ");");
        pendingNotices_.clear();
    }
    void beginRead() override { run("BEGIN ISOLATION LEVEL REPEATABLE READ", {}); }
    void commit() override {
        // A transaction a failed statement aborted answers COMMIT with a rollback, not with an error.
        const bool aborted = PQtransactionStatus(connection_) == PQTRANS_INERROR;
        // The notices of the step go with its commit, in the same round trip.
        QByteArray sql;
        for (const QByteArray& channel : std::as_const(pendingNotices_))
            sql += "NOTIFY " + channel + "; ";
        pendingNotices_.clear();
        const Result result = sql.isEmpty() ? run("COMMIT", {}) : simpleQuery(sql + "COMMIT;");
        if (aborted || std::string_view(PQcmdStatus(result.get())) != "COMMIT")
            throw StoreError(QStringLiteral("数据库读写失败：这一步的修改已被数据库撤销。"));
    }
    bool inTransaction() const override {
        // A connection given up mid-step holds no transaction any more: the next step starts afresh.
        if (answerLate_)
            return false;
        const PGTransactionStatusType status = PQtransactionStatus(connection_);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
    }
    qint64 changes() const override { return changes_; }
    qint64 ownChanges() const override { return ownChanges_; }
    qint64 commitsByOthers() override {
        // The position of the server's write-ahead log moves with every commit anywhere on the server; the
        // insert position at once, even when commits are not waited for on disk.
        const Result result = run("SELECT pg_current_wal_insert_lsn()::text", {});
        const QByteArray lsn = PQgetvalue(result.get(), 0, 0);
        const QList<QByteArray> parts = lsn.split('/');
        return parts.size() == 2
                   ? (parts.at(0).toLongLong(nullptr, 16) << 32) + parts.at(1).toLongLong(nullptr, 16)
                   : 0;
    }
    // Reading the version changes nothing: a role that may only read and write rows works on a prepared
    // database, and a copy from a server leaves its schema alone.
    int userVersion() override {
        const Result exists = run("SELECT to_regclass('cjpos_schema') IS NOT NULL", {});
        if (QByteArray(PQgetvalue(exists.get(), 0, 0)) != "t")
            return 0;
        const Result result = run("SELECT version FROM cjpos_schema", {});
        return PQntuples(result.get()) > 0 ? QByteArray(PQgetvalue(result.get(), 0, 0)).toInt() : 0;
    }
    void setUserVersion(int version) override {
        run("CREATE TABLE IF NOT EXISTS cjpos_schema (version integer NOT NULL)", {});
        run("DELETE FROM cjpos_schema", {});
        run("INSERT INTO cjpos_schema (version) VALUES ($1)", {QByteArray::number(version)});
    }
    QString lastError() const override { return QString::fromUtf8(PQerrorMessage(connection_)).trimmed(); }
    bool holdsNoTables() override {
        const Result result = run("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                  "current_schema() AND table_name <> 'cjpos_schema'",
                                  {});
        return QByteArray(PQgetvalue(result.get(), 0, 0)) == "0";
    }

    void listen(const char* channel) override {
        channels_.insert(QByteArray(channel));
        run(QByteArray("LISTEN ") + channel, {});
    }
    void notify(const char* channel) override {
        if (inTransaction())
            pendingNotices_.insert(QByteArray(channel));
        else
            run(QByteArray("NOTIFY ") + channel, {});
    }
    int notificationSocket() const override { return PQsocket(connection_); }
    QStringList takeNotifications() override {
        QStringList channels;
        // What arrives while a step waits is the step's answer: notifications are read after it.
        if (waiting_ || PQconsumeInput(connection_) == 0)
            return channels;
        while (PGnotify* notice = PQnotifies(connection_)) {
            channels.append(QString::fromUtf8(notice->relname));
            PQfreemem(notice);
        }
        return channels;
    }

private:
    // Runs several statements in one text, as written; the result of the last one.
    Result simpleQuery(const QByteArray& sql) {
        ensureConnected();
        Result result = answerTo(PQsendQuery(connection_, sql.constData()) != 0);
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StoreError(QStringLiteral("数据库读写失败：%1").arg(errorOf(result.get())));
        return result;
    }

    QString errorOf(const PGresult* result) {
        if (answerLate_)
            return connectionLost(
                QStringLiteral("服务器 %1 秒内没有回答")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(ServerAnswerTime()).count()));
        if (PQstatus(connection_) == CONNECTION_BAD)
            return connectionLost(QString::fromUtf8(PQerrorMessage(connection_)));
        const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const QString text = QString::fromUtf8(message ? message : PQerrorMessage(connection_)).trimmed();
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        // insufficient_privilege: what the server's role lacks, not a damaged file or a full disk.
        if (state && qstrcmp(state, "42501") == 0)
            return QStringLiteral("数据库服务器上的用户权限不足（%1）。收银台的用户需要该数据库的读写权限；"
                                  "第一次连接或升级软件时还需要建表的权限")
                .arg(text);
        return text;
    }

    // The answer to the query just sent: its last result. A server that does not answer within the answer
    // time (a cable pulled, a network that stopped forwarding, a server that hangs) fails the step with
    // the message instead of holding the counter for minutes; the connection is then given up and made
    // again at the next step.
    Result answerTo(bool sent) {
        if (!sent)
            return Result(nullptr);
        ServerWait wait(observer_, waiting_);
        const auto waitFor = [&](short events) {
            if (wait.until(PQsocket(connection_), events))
                return true;
            giveUpConnection();
            return false;
        };
        for (int flushed = PQflush(connection_); flushed == 1; flushed = PQflush(connection_))
            if (!waitFor(POLLIN | POLLOUT))
                return Result(nullptr);
        Result last(nullptr);
        while (true) {
            while (PQisBusy(connection_)) {
                if (!waitFor(POLLIN) || PQconsumeInput(connection_) == 0)
                    return Result(nullptr);
            }
            PGresult* next = PQgetResult(connection_);
            if (!next)
                return last;
            last.reset(next);
        }
    }

    // Connects again without blocking, so a server out of reach costs the answer time and the window hears
    // of the wait, as with any step.
    bool reconnect() {
        if (PQresetStart(connection_) == 0)
            return false;
        ServerWait wait(observer_, waiting_);
        for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
            if (state == PGRES_POLLING_OK)
                return PQstatus(connection_) == CONNECTION_OK;
            if (state == PGRES_POLLING_FAILED)
                return false;
            if (!wait.until(PQsocket(connection_), state == PGRES_POLLING_READING ? POLLIN : POLLOUT))
                return false;
            state = PQresetPoll(connection_);
        }
    }

    void giveUpConnection() {
        answerLate_ = true;
        serverEnded_ = true;
    }

    // A connection the server or the network dropped is made again before the next step, never in the
    // middle of one: a step that was cut off has failed and said so.
    void ensureConnected() {
        // The window goes on painting and receiving events while a step waits (see ServerWait): anything
        // that asks the server meanwhile is refused, never sent in the middle of the step.
        if (waiting_)
            throw StoreError(QStringLiteral("正在等待数据库服务器应答，请稍后再试。"));
        readWhatCameWhileIdle();
        if (PQstatus(connection_) == CONNECTION_OK && !serverEnded_)
            return;
        serverEnded_ = false;
        answerLate_ = false;
        if (!reconnect())
            throw StoreError(connectionLost(QString::fromUtf8(PQerrorMessage(connection_))));
        for (const QByteArray& channel : std::as_const(channels_)) {
            Result listening(PQexec(connection_, ("LISTEN " + channel).constData()));
        }
    }

    // A server that ends an idle connection (a restart, a terminated backend) first says why, as a message
    // libpq hands to the notice receiver when it reads it. Reading what came while idle lets the next step
    // start on a new connection instead of failing on the old one. Notifications wait for
    // takeNotifications.
    void readWhatCameWhileIdle() {
        if (PQstatus(connection_) != CONNECTION_OK || PQtransactionStatus(connection_) != PQTRANS_IDLE)
            return;
        pollfd socket{PQsocket(connection_), POLLIN, 0};
        if (::poll(&socket, 1, 0) > 0 && PQconsumeInput(connection_) != 0)
            PQisBusy(connection_); // parses what was read
    }

    void setWaitObserver(ServerWaitObserver observer) override { observer_ = std::move(observer); }

    static void receiveNotice(void* self, const PGresult* notice) {
        auto* connection = static_cast<PostgresConnection*>(self);
        const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
        if (severity && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC"))
            connection->serverEnded_ = true;
        connection->printNotice_(nullptr, notice); // libpq's own receiver, which takes no argument
    }

    PGconn* connection_;
    PQnoticeReceiver printNotice_;
    bool serverEnded_ = false; // the server said it is ending this connection
    bool answerLate_ = false;  // the last step's answer did not come in time; the connection is given up
    ServerWaitObserver observer_;
    bool waiting_ = false; // a step waits for the server's answer on this connection
    qint64 changes_ = 0;
    qint64 ownChanges_ = 0;
    QSet<QByteArray> channels_;
    QSet<QByteArray> pendingNotices_; // channels to notify when the open write step commits
};

bool PostgresStatement::next() {
    if (!result_) {
        result_ = connection_.run(sql_, values_);
        row_ = -1;
    }
    ++row_;
    return row_ < PQntuples(result_.get());
}

} // namespace

QByteArray TranslateForPostgres(const QByteArray& sql) {
    // Words first: none of them ever appears inside the program's quoted texts.
    QString text = QString::fromUtf8(sql);
    static const QRegularExpression indexedBy(QStringLiteral("INDEXED BY \"[^\"]*\"\\s*"));
    static const QRegularExpression ifnull(QStringLiteral("\\bifnull\\("),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression castInteger(QStringLiteral("CAST\\(([^()]*) AS INTEGER\\)"));
    text.remove(indexedBy);
    text.replace(ifnull, QStringLiteral("coalesce("));
    text.replace(castInteger, QStringLiteral("cj_int(\\1)"));
    // The sum of stored amounts, with the reading of each amount written into the query.
    static const QRegularExpression textSum(QStringLiteral("\\bcj_sum\\(([^()]*)\\)"));
    text.replace(textSum, QStringLiteral("(sum(cj_number(\\1)))::text"));
    // SQLite's LIKE ignores the case of Latin letters; the menu search relies on it.
    static const QRegularExpression like(QStringLiteral("\\bLIKE\\b"));
    text.replace(like, QStringLiteral("ILIKE"));

    const QByteArray source = text.toUtf8();
    QByteArray out;
    out.reserve(source.size() + 16);
    char quote = 0;
    int nextNumber = 1;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const char c = source.at(i);
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != '?') {
            out += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < source.size() && std::isdigit(static_cast<unsigned char>(source.at(end))))
            ++end;
        if (end > i + 1) {
            const int number = source.mid(i + 1, end - i - 1).toInt();
            out += '$' + QByteArray::number(number);
            nextNumber = std::max(nextNumber, number + 1);
            i = end - 1;
        } else {
            out += '$' + QByteArray::number(nextNumber++);
        }
    }
    return out;
}

QString PostgresDisplayName(const QString& address) {
    QString shown = address;
    // postgresql://user:secret@host1:5432,host2/db: the password ends at the first @ of the authority.
    static const QRegularExpression inAuthority(QStringLiteral("^(postgres(?:ql)?://[^:@/?#]*):[^@/?#]*@"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression inQuery(QStringLiteral("([?&]password=)[^&#]*"),
                                            QRegularExpression::CaseInsensitiveOption);
    // password=secret or password = 'two words \\' quoted' among key=value words.
    static const QRegularExpression inWords(
        QStringLiteral("(^|\\s)password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'?|\\S*)"));
    shown.replace(inAuthority, QStringLiteral("\\1@"));
    shown.replace(inQuery, QStringLiteral("\\1***"));
    shown.replace(inWords, QStringLiteral("\\1password=***"));
    return shown;
}

std::optional<ToolConnection> SplitServerPassword(const QString& address) {
    const QByteArray text = address.toUtf8();
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.constData(), &error);
    PQfreemem(error);
    if (!options)
        return std::nullopt;
    ToolConnection split;
    QStringList words;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        const QString value = QString::fromUtf8(option->val);
        if (qstrcmp(option->keyword, "password") == 0) {
            split.password = value;
            continue;
        }
        QString quoted = value;
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('\''), QLatin1String("\\'"));
        words.append(QString::fromUtf8(option->keyword) + QStringLiteral("='") + quoted + QLatin1Char('\''));
    }
    PQconninfoFree(options);
    split.words = words.join(QLatin1Char(' '));
    return split;
}

std::unique_ptr<Connection> ConnectPostgres(const QString& uri) {
    // Keepalives let a counter notice within seconds that the server or the network went away (power cut,
    // cable pulled), rather than waiting on a dead connection.
    const QByteArray options = uri.toUtf8();
    // tcp_user_timeout gives up on data the server has not acknowledged for 10 s.
    const char* keys[] = {"dbname",           "application_name",
                          "client_encoding",  "keepalives",
                          "keepalives_idle",  "keepalives_interval",
                          "keepalives_count", "connect_timeout",
                          "tcp_user_timeout", nullptr};
    const char* values[] = {
        options.constData(), "cjpos", "UTF8", "1", "10", "5", "3", "10", "10000", nullptr};
    PGconn* connection = PQconnectdbParams(keys, values, 1);
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        const QString message =
            connection ? QString::fromUtf8(PQerrorMessage(connection)).trimmed() : QStringLiteral("内存不足");
        PQfinish(connection);
        throw StoreError(
            QStringLiteral("无法连接数据库服务器 %1：%2").arg(PostgresDisplayName(uri), message));
    }
    auto result = std::make_unique<PostgresConnection>(connection);
    result->exec("SET client_min_messages TO warning");
    return result;
}

} // namespace store_engine

std::chrono::milliseconds ServerAnswerTime() {
    bool valid = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("CJ_SERVER_ANSWER_MS", &valid);
    return std::chrono::milliseconds(valid && fromEnvironment > 0 ? fromEnvironment : 10'000);
}
