#include "platform/net/HttpBodyFile.h"

#include "platform/audiofiles/PositionedFileIO.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

// The head file: one page, fixed places, little-endian numbers.
constexpr qint64 headFileSize = 4096;
constexpr char headMagic[8] = {'Q', 'R', 'P', 'L', 'H', 'E', 'A', 'D'};
constexpr quint32 headVersion = 1;
constexpr qsizetype magicAt = 0;
constexpr qsizetype versionAt = 8;
constexpr qsizetype stateAt = 12;
constexpr qsizetype declaredAt = 16;
constexpr qsizetype receivedAt = 24;
constexpr qsizetype prefixAt = 32;
constexpr qsizetype statusAt = 40;
constexpr qsizetype typeLengthAt = 44;
constexpr qsizetype encodingLengthAt = 48;
constexpr qsizetype tagLengthAt = 52;
constexpr qsizetype typeAt = 56;
constexpr qsizetype typeRoom = 512;
constexpr qsizetype encodingAt = typeAt + typeRoom;
constexpr qsizetype encodingRoom = 256;
constexpr qsizetype tagAt = encodingAt + encodingRoom;
constexpr qsizetype tagRoom = 256;
static_assert(tagAt + tagRoom <= headFileSize);

// Far more than any reply, far less than a count could overflow.
constexpr qint64 largestBody = qint64(1) << 48;

enum StateValue : quint32 { noHead = 0, receiving = 1, whole = 2, cut = 3 };

// Room is taken ahead of the bytes in steps, and mapped ahead of them so
// that the transport's thread seldom meets a page the kernel has not yet
// given the file.
constexpr qint64 firstRoom = 1 << 20;
constexpr qint64 populatedAhead = 4 << 20;

qint64 pageSize()
{
    static const qint64 size = ::sysconf(_SC_PAGESIZE);
    return size;
}

qint64 roundUpToPage(qint64 bytes)
{
    return (bytes + pageSize() - 1) / pageSize() * pageSize();
}

// Stores seen by whoever reads the page next, also after a kill: each is
// one aligned store, so no reader finds half a number.
template <typename T>
void store(char *page, qsizetype at, T value)
{
    std::atomic_ref<T>(*reinterpret_cast<T *>(page + at)).store(value, std::memory_order_release);
}

template <typename T>
T load(const QByteArray &page, qsizetype at)
{
    T value{};
    std::memcpy(&value, page.constData() + at, sizeof value);
    return value;
}

void storeText(char *page, qsizetype lengthAt, qsizetype at, qsizetype room, QByteArrayView text)
{
    const qsizetype length = std::min(room, text.size());
    if (length > 0)
        std::memcpy(page + at, text.data(), size_t(length));
    store<quint32>(page, lengthAt, quint32(length));
}

QByteArray loadText(const QByteArray &page, qsizetype lengthAt, qsizetype at, qsizetype room)
{
    const quint32 length = std::min<quint32>(load<quint32>(page, lengthAt), quint32(room));
    return page.mid(at, qsizetype(length));
}

std::optional<QByteArray> firstHeaderOf(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

} // namespace

struct HttpBodyFile::Shared {
    Options options;
    qint64 prefixBytes = 0;
    qint64 mappedBytes = 0; // the body file's mapping: its prefix and the largest body

    std::mutex mutex;
    // The lane's side, read by the transport's thread once `ready`.
    int bodyFd = -1;
    int headFd = -1;
    char *body = nullptr; // the mapping of the body file, from its prefix on
    char *head = nullptr; // the mapping of the head file
    std::atomic<bool> ready{false};
    std::atomic<qint64> room{0}; // body bytes the file has blocks for
    std::atomic<int> failed{0};  // the errno that sent the body to memory
    qint64 allocated = 0;        // bytes of the file with their blocks taken
    qint64 populated = 0;        // bytes of the mapping made present
    bool beforeFilesRan = false;

    // Asked by the transport's thread, under the mutex.
    qint64 wanted = 0;        // body bytes it needs room for
    qint64 populateTo = 0;    // body bytes it will write soon
    bool queued = false;      // a turn of the lane is asked for
    std::function<void()> waiting; // the transfer to wake once there is room
    // The head as far as it came, for the lane to write once the files are
    // made.
    bool begun = false;
    std::optional<qint64> declared;
    int status = 0;
    QByteArray contentType;
    QByteArray contentEncoding;
    QByteArray prefix;
    // The end, for the lane's last cut.
    bool ended = false;
    qint64 finalBytes = 0;

    ~Shared()
    {
        if (body)
            ::munmap(body, size_t(mappedBytes));
        if (head)
            ::munmap(head, size_t(headFileSize));
        if (bodyFd >= 0)
            ::close(bodyFd);
        if (headFd >= 0)
            ::close(headFd);
    }

    char *bodyStart() const { return body + prefixBytes; }
    qint64 wantedNow()
    {
        std::lock_guard lock(mutex);
        return wanted;
    }

    // On the lane: the files made, room taken and mapped ahead of the bytes.
    void makeRoom();
    bool makeFiles();
    void fail(int error);
    // With the mutex held, once the files are made.
    void writeHeadLocked();
};

void HttpBodyFile::Shared::writeHeadLocked()
{
    if (!head)
        return;
    store<qint64>(head, declaredAt, declared ? *declared : -1);
    store<qint64>(head, receivedAt, 0);
    store<qint64>(head, prefixAt, prefixBytes);
    store<qint32>(head, statusAt, status);
    storeText(head, typeLengthAt, typeAt, typeRoom, contentType);
    storeText(head, encodingLengthAt, encodingAt, encodingRoom, contentEncoding);
    if (!prefix.isEmpty())
        std::memcpy(body, prefix.constData(), size_t(std::min<qint64>(prefix.size(), prefixBytes)));
    // The state last: a reader that sees it sees all the rest. A reply that
    // ended before its file was made put none of its body here.
    store<quint32>(head, stateAt, ended ? cut : begun ? receiving : noHead);
}

bool HttpBodyFile::Shared::makeFiles()
{
    if (!std::exchange(beforeFilesRan, true) && options.beforeFiles)
        options.beforeFiles();
    const QByteArray bodyName = QFile::encodeName(options.path);
    const QByteArray headName = QFile::encodeName(headPath(options.path));
    FileOperations &operations = *options.operations;
    const int bodyFile = operations.createExclusive(bodyName, 0600);
    if (bodyFile < 0)
        return false;
    const int headFile = operations.createExclusive(headName, 0600);
    if (headFile < 0) {
        const int error = errno;
        (void)operations.close(bodyFile);
        (void)operations.unlink(bodyName);
        errno = error;
        return false;
    }
    const auto undo = [&](int error) {
        (void)operations.close(bodyFile);
        (void)operations.close(headFile);
        (void)operations.unlink(bodyName);
        (void)operations.unlink(headName);
        errno = error;
        return false;
    };
    // The head's page and the body's first room have their blocks before
    // anything is written through a mapping: a write past a file's blocks
    // would fault.
    const qint64 firstBlocks = prefixBytes + std::min({wantedNow(), options.largest, firstRoom});
    if (operations.allocate(headFile, headFileSize) != 0 || operations.allocate(bodyFile, std::max<qint64>(firstBlocks, 1)) != 0)
        return undo(errno);
    void *headMap = ::mmap(nullptr, size_t(headFileSize), PROT_READ | PROT_WRITE, MAP_SHARED, headFile, 0);
    if (headMap == MAP_FAILED)
        return undo(errno);
    // The whole body's place is mapped at once (only address space: the
    // file is given blocks as the bytes need them), so it never moves.
    void *bodyMap = ::mmap(nullptr, size_t(mappedBytes), PROT_READ | PROT_WRITE, MAP_SHARED, bodyFile, 0);
    if (bodyMap == MAP_FAILED) {
        const int error = errno;
        ::munmap(headMap, size_t(headFileSize));
        return undo(error);
    }
    std::lock_guard lock(mutex);
    allocated = std::max<qint64>(firstBlocks, 1);
    bodyFd = bodyFile;
    headFd = headFile;
    body = static_cast<char *>(bodyMap);
    head = static_cast<char *>(headMap);
    std::memcpy(head + magicAt, headMagic, sizeof headMagic);
    store<quint32>(head, versionAt, headVersion);
    storeText(head, tagLengthAt, tagAt, tagRoom, options.tag);
    writeHeadLocked();
    return true;
}

void HttpBodyFile::Shared::fail(int error)
{
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex);
        failed = error ? error : EIO;
        wake = std::exchange(waiting, nullptr);
    }
    if (wake)
        wake();
}

void HttpBodyFile::Shared::makeRoom()
{
    qint64 bytes = 0;
    qint64 soon = 0;
    {
        std::lock_guard lock(mutex);
        queued = false;
        bytes = std::min(wanted, options.largest);
        soon = std::min(populateTo, options.largest);
    }
    if (failed)
        return;
    if (!ready) {
        if (!makeFiles())
            return fail(errno);
        ready = true;
    }
    if (prefixBytes + bytes > allocated || allocated == 0) {
        const qint64 length = std::max<qint64>(prefixBytes + bytes, 1);
        if (options.operations->allocate(bodyFd, length) != 0)
            return fail(errno);
        allocated = length;
    }
    // Made present ahead of the bytes, here rather than on the transport's
    // thread. Nothing but speed depends on it.
#ifdef MADV_POPULATE_WRITE
    const qint64 until = std::min(allocated, prefixBytes + soon) / pageSize() * pageSize();
    if (until > populated) {
        (void)::madvise(body + populated, size_t(until - populated), MADV_POPULATE_WRITE);
        populated = until;
    }
#endif
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex);
        room = allocated - prefixBytes;
        if (room >= std::min(wanted, options.largest))
            wake = std::exchange(waiting, nullptr);
        else if (!queued) {
            // Asked for more while this turn ran.
            queued = true;
            options.lane->post([self = this] { self->makeRoom(); });
        }
    }
    if (wake)
        wake();
}

// --- The sink

HttpBodyFile::HttpBodyFile(Options options) : d_(std::make_shared<Shared>())
{
    d_->options = std::move(options);
    if (!d_->options.lane)
        d_->options.lane = std::shared_ptr<OrderedDiskWork::Lane>(&OrderedDiskWork::sharedLane(),
                                                                  [](OrderedDiskWork::Lane *) {});
    if (!d_->options.operations)
        d_->options.operations = &FileOperations::system();
    d_->prefixBytes = d_->options.prefix ? d_->options.prefix(std::nullopt).size() : 0;
    d_->mappedBytes = roundUpToPage(d_->prefixBytes + std::max<qint64>(d_->options.largest, 1));
}

std::shared_ptr<HttpBodyFile> HttpBodyFile::make(Options options)
{
    std::shared_ptr<HttpBodyFile> file(new HttpBodyFile(std::move(options)));
    file->requestRoom(firstRoom);
    return file;
}

HttpBodyFile::~HttpBodyFile() = default;

QString HttpBodyFile::headPath(const QString &bodyPath)
{
    return bodyPath + QStringLiteral(".head");
}

void HttpBodyFile::requestRoom(qint64 bodyBytes)
{
    std::lock_guard lock(d_->mutex);
    d_->wanted = std::max(d_->wanted, bodyBytes);
    d_->populateTo = std::max(d_->populateTo, received_ + populatedAhead);
    if (d_->queued)
        return;
    d_->queued = true;
    // The lane's job holds the shared state, which outlives this object.
    d_->options.lane->post([shared = d_] { shared->makeRoom(); });
}

bool HttpBodyFile::begin(int status, const HttpHeaders &headers, std::optional<qint64> declaredLength,
                         std::function<void()> resume)
{
    if (status < 200 || status > 299)
        return false;
    resume_ = std::move(resume);
    status_ = status;
    headers_ = headers;
    received_ = 0;
    memory_.clear();
    {
        std::lock_guard lock(d_->mutex);
        d_->begun = true;
        d_->declared = declaredLength;
        d_->status = status;
        d_->contentType = firstHeaderOf(headers, "Content-Type").value_or(QByteArray());
        d_->contentEncoding = firstHeaderOf(headers, "Content-Encoding").value_or(QByteArray());
        if (d_->options.prefix)
            d_->prefix = d_->options.prefix(declaredLength);
        if (d_->ready)
            d_->writeHeadLocked();
    }
    if (inMemory_) {
        if (declaredLength)
            memory_.reserve(qsizetype(*declaredLength));
        return true;
    }
    // A declared length gets its room at once, ahead of the first byte.
    requestRoom(declaredLength.value_or(firstRoom));
    return true;
}

void HttpBodyFile::moveToMemory()
{
    inMemory_ = true;
    memory_.clear();
    if (d_->ready && received_ > 0)
        memory_ = QByteArray(d_->bodyStart(), qsizetype(received_));
    // What is in the file is no longer the body's home: the next run never
    // takes it for one.
    std::lock_guard lock(d_->mutex);
    if (d_->head)
        store<quint32>(d_->head, stateAt, cut);
}

bool HttpBodyFile::take(QByteArrayView bytes)
{
    if (!inMemory_ && d_->failed)
        moveToMemory();
    if (inMemory_) {
        // Room doubles, so that a body of many pieces is copied a few times,
        // not once a piece.
        if (memory_.capacity() - memory_.size() < bytes.size())
            memory_.reserve(qsizetype(std::min<qint64>(
                d_->options.largest, std::max<qint64>({memory_.size() + bytes.size(), 2 * qint64(memory_.capacity()),
                                                        64 * 1024}))));
        memory_.append(bytes);
        received_ += bytes.size();
        return true;
    }
    const qint64 end = received_ + bytes.size();
    if (!d_->ready || end > d_->room) {
        {
            std::lock_guard lock(d_->mutex);
            d_->waiting = resume_;
        }
        // Failed meanwhile: the lane will not wake the transfer again.
        if (d_->failed) {
            std::lock_guard lock(d_->mutex);
            d_->waiting = nullptr;
            moveToMemory();
            return take(bytes);
        }
        requestRoom(std::min(d_->options.largest, std::max({end, 2 * d_->room.load(), firstRoom})));
        return false;
    }
    std::memcpy(d_->bodyStart() + received_, bytes.data(), size_t(bytes.size()));
    received_ = end;
    store<qint64>(d_->head, receivedAt, received_);
    // The lane maps the next stretch before the bytes reach it.
    if (received_ + populatedAhead / 2 > populateAsked_) {
        populateAsked_ = received_ + populatedAhead;
        requestRoom(d_->room.load());
    }
    return true;
}

void HttpBodyFile::restart()
{
    received_ = 0;
    memory_.clear();
    std::lock_guard lock(d_->mutex);
    d_->begun = false;
    if (d_->head) {
        store<quint32>(d_->head, stateAt, noHead);
        store<qint64>(d_->head, receivedAt, 0);
    }
}

void HttpBodyFile::end(bool whole)
{
    std::lock_guard lock(d_->mutex);
    d_->ended = true;
    d_->finalBytes = received_;
    if (inMemory_ || !d_->head)
        return;
    // The prefix says what came before the state says it came whole.
    if (d_->options.prefix && d_->prefixBytes > 0) {
        const QByteArray prefix = d_->options.prefix(received_);
        std::memcpy(d_->body, prefix.constData(), size_t(std::min<qint64>(prefix.size(), d_->prefixBytes)));
    }
    store<quint32>(d_->head, stateAt, whole ? StateValue::whole : cut);
}

const QString &HttpBodyFile::path() const
{
    return d_->options.path;
}

bool HttpBodyFile::isInFile() const
{
    return !inMemory_ && d_->ready && !d_->failed;
}

QByteArrayView HttpBodyFile::body() const
{
    if (inMemory_)
        return memory_;
    if (!d_->ready)
        return {};
    return QByteArrayView(d_->bodyStart(), qsizetype(received_));
}

QByteArray HttpBodyFile::bodyBytes() const
{
    if (inMemory_)
        return memory_;
    return body().toByteArray();
}

qint64 HttpBodyFile::prefixSize() const
{
    return d_->prefixBytes;
}

void HttpBodyFile::whenSettled(QObject *owner, std::function<void()> done, std::function<void()> dropped)
{
    d_->options.lane->post(
        owner,
        [shared = d_, inFile = isInFile(), length = d_->prefixBytes + received_] {
            // What was given room past the body's end goes.
            if (inFile && shared->bodyFd >= 0) {
                while (::ftruncate(shared->bodyFd, off_t(length)) != 0 && errno == EINTR) {
                }
            }
        },
        [done = std::move(done)] {
            if (done)
                done();
        },
        [dropped = std::move(dropped)] {
            if (dropped)
                dropped();
        });
}

// --- A body left by a process that ended

std::optional<HttpBodyFile::Arrival> HttpBodyFile::readHead(const QByteArray &page)
{
    if (page.size() != headFileSize || std::memcmp(page.constData() + magicAt, headMagic, sizeof headMagic) != 0
        || load<quint32>(page, versionAt) != headVersion)
        return std::nullopt;
    Arrival arrival;
    switch (load<quint32>(page, stateAt)) {
    case noHead:
        arrival.state = Arrival::State::NoHead;
        break;
    case receiving:
        arrival.state = Arrival::State::Receiving;
        break;
    case whole:
        arrival.state = Arrival::State::Whole;
        break;
    case cut:
        arrival.state = Arrival::State::Cut;
        break;
    default:
        return std::nullopt;
    }
    const qint64 declared = load<qint64>(page, declaredAt);
    if (declared >= 0)
        arrival.declaredLength = declared;
    arrival.received = load<qint64>(page, receivedAt);
    arrival.prefixBytes = load<qint64>(page, prefixAt);
    arrival.status = load<qint32>(page, statusAt);
    // No body is larger than a file can be: the counts are added to the
    // prefix and compared with a file's size.
    if (arrival.received < 0 || arrival.received > largestBody || arrival.prefixBytes < 0
        || arrival.prefixBytes > headFileSize || declared < -1 || declared > largestBody)
        return std::nullopt;
    arrival.contentType = loadText(page, typeLengthAt, typeAt, typeRoom);
    arrival.contentEncoding = loadText(page, encodingLengthAt, encodingAt, encodingRoom);
    arrival.tag = loadText(page, tagLengthAt, tagAt, tagRoom);
    return arrival;
}

std::optional<HttpBodyFile::Arrival> HttpBodyFile::arrivalOf(const QString &bodyPath)
{
    const int headFile = ::open(QFile::encodeName(headPath(bodyPath)).constData(),
                                O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (headFile < 0)
        return std::nullopt;
    QByteArray page(headFileSize, '\0');
    struct stat headStatus {};
    const bool read = ::fstat(headFile, &headStatus) == 0 && S_ISREG(headStatus.st_mode)
        && headStatus.st_size == headFileSize && readWholeAt(headFile, page.data(), headFileSize, 0);
    ::close(headFile);
    if (!read)
        return std::nullopt;
    std::optional<Arrival> arrival = readHead(page);
    struct stat bodyStatus {};
    if (!arrival || ::lstat(QFile::encodeName(bodyPath).constData(), &bodyStatus) != 0
        || !S_ISREG(bodyStatus.st_mode))
        return std::nullopt;
    arrival->fileSize = bodyStatus.st_size;
    return arrival;
}

Outcome<int> HttpBodyFile::cutToArrival(const QString &bodyPath, const Arrival &arrival)
{
    const int file = ::open(QFile::encodeName(bodyPath).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0)
        return failure(errno);
    struct stat status {};
    int error = 0;
    if (::fstat(file, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    else if (status.st_size > arrival.prefixBytes + arrival.received
             && ::ftruncate(file, off_t(arrival.prefixBytes + arrival.received)) != 0)
        error = errno;
    ::close(file);
    if (error)
        return failure(error);
    return {};
}

} // namespace quillora
