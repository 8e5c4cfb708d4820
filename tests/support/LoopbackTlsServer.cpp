/*
 * Runs a Python script as a child process that serves TLS on loopback, offering h2 and/or http/1.1
 * through ALPN, and drives it over a separate line-based JSON control connection. start() launches
 * the script, reads its first output line for the listening port, the control port and the
 * certificate authority path, then connects the control socket. stop() ends the script by closing
 * its standard input. Every scripting and query method goes through call(), which sends one
 * compact JSON command ending in a newline and blocks for one answer line. TlsReply::toJson turns
 * a reply description into the script's format, and tlsRequestFrom parses recorded requests back.
 */
#include "support/LoopbackTlsServer.h"

#include "support/EventWait.h"
#include "support/ExternalTool.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#ifndef QUILLORA_TEST_SUPPORT_DIR
#error "QUILLORA_TEST_SUPPORT_DIR names the folder of the stand-in's script"
#endif

namespace quillora::test {

namespace {

// A byte count is sent as a JSON number and no count as the string "half". For example, 1024 gives
// 1024.0 and std::nullopt gives "half".
QJsonValue replyPoint(const std::optional<qint64> &bytes)
{
    return bytes ? QJsonValue(double(*bytes)) : QJsonValue(QStringLiteral("half"));
}

HeaderList headerListFrom(const QJsonArray &array)
{
    HeaderList headers;
    // Each element is read as a two-item array [name, value] and turned into Latin-1 bytes; a
    // missing item reads as an empty string, since indexing a non-array QJsonValue yields
    // Undefined.
    for (const QJsonValue &pair : array)
        headers.append({pair[0].toString().toLatin1(), pair[1].toString().toLatin1()});
    return headers;
}

TlsRequest tlsRequestFrom(const QJsonObject &o)
{
    TlsRequest r;
    r.id = o[u"id"].toInt();
    r.connection = o[u"connection"].toInt();
    // Any protocol word other than "h2" is counted as HTTP/1.
    r.httpVersion = o[u"protocol"].toString() == u"h2" ? 2 : 1;
    r.method = o[u"method"].toString().toLatin1();
    r.target = o[u"target"].toString().toLatin1();
    // The path drops the query, so the target "/a/b?x=1" gives "/a/b", while a target without '?'
    // is kept whole; requests(path) filters on this exact value.
    r.path = QString::fromLatin1(r.target.split('?').first());
    r.headers = headerListFrom(o[u"headers"].toArray());
    r.body = QByteArray::fromBase64(o[u"body"].toString().toLatin1());
    r.bodyBytes = qint64(o[u"body_bytes"].toDouble());
    r.ended = o[u"ended"].toBool();
    // The reset code and status are set only when the field is a number, so an absent or null
    // field leaves the member at its default.
    if (o[u"reset"].isDouble())
        r.resetCode = o[u"reset"].toInt();
    r.cut = o[u"cut"].toBool();
    r.ignored = o[u"ignored"].toBool();
    r.forwarded = o[u"forwarded"].toBool();
    if (o[u"status"].isDouble())
        r.status = o[u"status"].toInt();
    r.replyBodySent = qint64(o[u"sent"].toDouble());
    r.outcome = o[u"outcome"].toString();
    return r;
}

} // namespace

// Sets only the status, the body and one content-type header; every other field keeps its default.
TlsReply TlsReply::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    TlsReply r;
    r.status = status;
    r.body = body;
    r.headers.append({"content-type", contentType});
    return r;
}

// Takes the reply by value and returns the changed copy, so calls can wrap each other, as in
// resetAfter(text(200, "x"), 8, 100). Without a byte count, toJson sends "half" as the point.
TlsReply TlsReply::resetAfter(TlsReply reply, int code, std::optional<qint64> bytes)
{
    reply.action = Action::Reset;
    reply.resetCode = code;
    reply.after = bytes;
    return reply;
}

// Same as resetAfter but for closing; resetCode is left as it was.
TlsReply TlsReply::closedAfter(TlsReply reply, std::optional<qint64> bytes)
{
    reply.action = Action::Close;
    reply.after = bytes;
    return reply;
}

// Only the first body source present is sent, in this priority: inline body, then bodyFile, then
// endless, then bodySize. A forwarded reply sends the forward flag instead of a status.
QJsonObject TlsReply::toJson() const
{
    QJsonObject o;
    if (forwarded)
        o[u"forward"] = true;
    else
        o[u"status"] = status;
    QJsonArray headerArray;
    for (const auto &[name, value] : headers)
        headerArray.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
    o[u"headers"] = headerArray;
    if (body)
        o[u"body_b64"] = QString::fromLatin1(body->toBase64());
    else if (!bodyFile.isEmpty())
        o[u"body_file"] = bodyFile;
    else if (endless)
        o[u"endless"] = true;
    else
        o[u"body_size"] = double(bodySize);
    // An explicit declared length wins over withoutLength; with neither set, no length field is
    // sent.
    if (declaredLength)
        o[u"length"] = double(*declaredLength);
    else if (withoutLength)
        o[u"length"] = QStringLiteral("none");
    if (chunk > 0)
        o[u"chunk"] = double(chunk);
    if (action != Action::None) {
        // The array is indexed by the enum's integer value, so its order must follow the Action
        // enumerators; slot 0 is never read here because None is excluded above.
        static const char *const names[] = {"", "reset", "close", "stall"};
        o[u"action"] = QString::fromLatin1(names[int(action)]);
        // beforeHead overrides any byte count in after.
        o[u"after"] = beforeHead ? QJsonValue(QStringLiteral("before")) : replyPoint(after);
        o[u"code"] = resetCode;
    }
    if (goAway != GoAway::None) {
        QJsonObject g;
        // Any goAway value other than BeforeHead and AfterReply uses the byte point from
        // goAwayAfter.
        g[u"at"] = goAway == GoAway::BeforeHead ? QJsonValue(QStringLiteral("before"))
                   : goAway == GoAway::AfterReply ? QJsonValue(QStringLiteral("end"))
                                                  : replyPoint(goAwayAfter);
        // If both flags are set, goAwayNamesNoStream wins over goAwayNamesLargestStream.
        g[u"last_stream"] = goAwayNamesNoStream        ? QStringLiteral("none")
                            : goAwayNamesLargestStream ? QStringLiteral("max")
                                                       : QStringLiteral("this");
        o[u"goaway"] = g;
    }
    if (!statusLineProtocol.isEmpty())
        o[u"protocol_word"] = QString::fromLatin1(statusLineProtocol);
    // Read pacing is sent only when readBytes is set, and the interval goes with it.
    if (readBytes)
        o[u"read"] = QJsonObject{{QStringLiteral("bytes"), double(*readBytes)},
                                 {QStringLiteral("interval_ms"), readIntervalMs}};
    return o;
}

// A linear, case-insensitive search: the first matching header wins, later duplicates are ignored,
// and std::nullopt means none matched.
std::optional<QByteArray> TlsRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

LoopbackTlsServer::LoopbackTlsServer()
    : LoopbackTlsServer(Options{})
{
}

LoopbackTlsServer::LoopbackTlsServer(Options options)
    : options_(std::move(options))
{
}

// stop() also handles a server that was never started, because it checks both pointers before
// using them.
LoopbackTlsServer::~LoopbackTlsServer()
{
    stop();
}

// Steps run in order: launch the script, wait for its first line, parse it, then connect the
// control socket. Any failure sets problem_ and returns false.
bool LoopbackTlsServer::start()
{
    // One authority for every stand-in of the process: making one takes a
    // second on a loaded machine.
    static QTemporaryDir certificates;
    // The folder is static and shared by every instance, so if it cannot be made, every start() in
    // the process fails.
    if (!certificates.isValid()) {
        problem_ = QStringLiteral("no temporary folder for the certificates: %1").arg(certificates.errorString());
        return false;
    }
    // -B: no compiled copy of the script is left beside it in the source tree.
    QStringList arguments{QStringLiteral("-B"), QStringLiteral(QUILLORA_TEST_SUPPORT_DIR "/http2_standin.py"),
                          QStringLiteral("--folder"), certificates.path(), QStringLiteral("--alpn")};
    // The offer goes to the script as a comma-separated ALPN list, in order of preference.
    switch (options_.offer) {
    case Offer::Http2AndHttp11: arguments << QStringLiteral("h2,http/1.1"); break;
    case Offer::Http2Only: arguments << QStringLiteral("h2"); break;
    case Offer::Http11Only: arguments << QStringLiteral("http/1.1"); break;
    }
    if (!options_.upstream.isEmpty())
        arguments << QStringLiteral("--upstream") << options_.upstream;
    if (options_.streamWindow > 0)
        arguments << QStringLiteral("--window") << QString::number(options_.streamWindow);

    process_ = std::make_unique<QProcess>();
    // Its complaints belong in the test's output.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The parent id is taken before the fork, because the modifier runs in the child.
    const pid_t parent = getpid();
    process_->setChildProcessModifier([parent] {
        // The child goes with this process, even one killed or crashed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the child has been reparented and getppid
        // differs, so it exits rather than outlive the test.
        if (getppid() != parent)
            _exit(1);
    });
    process_->start(systemPython(), arguments);
    if (!process_->waitForStarted()) {
        problem_ = QStringLiteral("the TLS stand-in did not start: %1").arg(process_->errorString());
        return false;
    }
    // Making its certificates can take a few seconds on a loaded machine.
    QDeadlineTimer deadline(60000);
    // Waits until a full line is buffered. Each wait gets only the time left on the 60-second
    // deadline.
    while (!process_->canReadLine()) {
        if (deadline.hasExpired() || !process_->waitForReadyRead(int(deadline.remainingTime()))) {
            problem_ = QStringLiteral("the TLS stand-in did not say where it listens (is python3-h2 installed? "
                                      "scripts/install-deps installs it)");
            stop();
            return false;
        }
    }
    // The first line must be a JSON object. A missing port reads as 0 and fails the check below; a
    // missing control port makes the connection attempt fail.
    const QJsonObject info = QJsonDocument::fromJson(process_->readLine()).object();
    port_ = quint16(info[u"port"].toInt());
    certificateAuthority_ = info[u"ca"].toString();
    control_ = std::make_unique<QTcpSocket>();
    control_->connectToHost(QStringLiteral("127.0.0.1"), quint16(info[u"control"].toInt()));
    if (port_ == 0 || !control_->waitForConnected(10000)) {
        problem_ = QStringLiteral("no control connection to the TLS stand-in");
        stop();
        return false;
    }
    return true;
}

void LoopbackTlsServer::stop()
{
    // The control connection is dropped before the process is ended, so call() returns
    // std::nullopt from then on.
    control_.reset();
    if (process_ && process_->state() != QProcess::NotRunning) {
        // It ends when its standard input does.
        process_->closeWriteChannel();
        // Allows 5 seconds for a clean exit, then kills the process.
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished();
        }
    }
    process_.reset();
}

qint64 LoopbackTlsServer::processId() const
{
    return process_ ? process_->processId() : 0;
}

QString LoopbackTlsServer::baseURL() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port_);
}

// Handles one command at a time over the single socket. Returns std::nullopt if not connected, if
// the write takes over 10 s, if no line arrives within 30 s, or if the answer carries "error",
// which is also logged. An unparseable line becomes an empty object and counts as success.
std::optional<QJsonObject> LoopbackTlsServer::call(const QJsonObject &command)
{
    if (!control_ || control_->state() != QAbstractSocket::ConnectedState)
        return std::nullopt;
    control_->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    if (!control_->waitForBytesWritten(10000))
        return std::nullopt;
    QDeadlineTimer deadline(30000);
    while (!control_->canReadLine()) {
        if (deadline.hasExpired() || !control_->waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    const QJsonObject answer = QJsonDocument::fromJson(control_->readLine()).object();
    if (answer.contains(u"error")) {
        qWarning("TLS stand-in: %s", qPrintable(answer[u"error"].toString()));
        return std::nullopt;
    }
    return answer;
}

bool LoopbackTlsServer::script(const QByteArray &method, const QString &path, const TlsReply &reply, bool prefix,
                               bool repeat)
{
    // Only success is reported; the answer's contents are dropped.
    return call({{QStringLiteral("op"), QStringLiteral("script")},
                 {QStringLiteral("method"), QString::fromLatin1(method)},
                 {QStringLiteral("path"), path},
                 {QStringLiteral("prefix"), prefix},
                 {QStringLiteral("repeat"), repeat},
                 {QStringLiteral("reply"), reply.toJson()}})
        .has_value();
}

// On a failed call the list is empty, which cannot be told apart from no recorded requests.
QList<TlsRequest> LoopbackTlsServer::requests(bool withBodies)
{
    QList<TlsRequest> list;
    const auto answer =
        call({{QStringLiteral("op"), QStringLiteral("requests")}, {QStringLiteral("bodies"), withBodies}});
    if (answer)
        for (const QJsonValue &item : (*answer)[u"requests"].toArray())
            list.append(tlsRequestFrom(item.toObject()));
    return list;
}

QList<TlsRequest> LoopbackTlsServer::requests(const QString &path, bool withBodies)
{
    QList<TlsRequest> list = requests(withBodies);
    // Filtering happens here, on the exact query-less path, after the script has returned every
    // request.
    list.removeIf([&](const TlsRequest &r) { return r.path != path; });
    return list;
}

QList<TlsConnection> LoopbackTlsServer::connections()
{
    QList<TlsConnection> list;
    // A field missing from a connection entry reads as 0, an empty string or false.
    if (const auto answer = call({{QStringLiteral("op"), QStringLiteral("connections")}}))
        for (const QJsonValue &item : (*answer)[u"connections"].toArray()) {
            const QJsonObject o = item.toObject();
            list.append({o[u"id"].toInt(), o[u"alpn"].toString(), o[u"goaway"].toBool(), o[u"open"].toBool()});
        }
    return list;
}

bool LoopbackTlsServer::sayGoodbyeOnConnect(bool on)
{
    return call({{QStringLiteral("op"), QStringLiteral("goaway_on_connect")}, {QStringLiteral("on"), on}}).has_value();
}

bool LoopbackTlsServer::release()
{
    return call({{QStringLiteral("op"), QStringLiteral("release")}}).has_value();
}

bool LoopbackTlsServer::clear()
{
    return call({{QStringLiteral("op"), QStringLiteral("clear")}}).has_value();
}

bool LoopbackTlsServer::waitForRequests(const std::function<bool(const QList<TlsRequest> &)> &condition,
                                        int timeoutMs, bool withBodies)
{
    // Each check asks the script for the full request list again through call().
    return pollUntil([&] { return condition(requests(withBodies)); }, timeoutMs, 20);
}

} // namespace quillora::test
